#include "ModPack.h"

#include "Error.h"
#include "Sha256.h"
#include "Wav.h"

#include <algorithm>

namespace sfx {

namespace {

WaveHeaderBytes wave_head(const RECORD& r) {
    return encode_wave_header(make_wave_header(std::uint32_t(r.length), r.monost, r.sps, r.bitps));
}

void fill_pack(ZipWriter& zip, const Manifest& manifest, const std::vector<SoundBytes>& samples) {
    if (samples.size() != manifest.sounds.size())
        throw Error("a pack needs one sound for each entry of its manifest");
    const std::string json = manifest_json(manifest);
    zip.add(kManifestName, std::vector<std::uint8_t>(json.begin(), json.end()), SoundBytes());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto head = wave_head(manifest.sounds[i].replacement.entry);
        zip.add(manifest.sounds[i].file(), std::vector<std::uint8_t>(head.begin(), head.end()),
                samples[i]);
    }
}

} // namespace

bool safe_entry_name(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    for (char c : name)
        if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    // A folder entry ends with '/'; every part before it must be a plain name.
    const std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = body.find('/', start);
        const std::string part = body.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

ModPack::ModPack(const std::string& path) : zip_(path) {
    const auto refuse = [&](const std::string& why) { throw Error(path + ": " + why); };
    for (const std::string& name : zip_.names())
        if (!safe_entry_name(name))
            refuse("the zip holds an entry named \"" + name +
                   "\", which is not a safe file name; the pack is refused");
    const auto manifest = zip_.find(kManifestName);
    if (!manifest) refuse(std::string("no ") + kManifestName + ": not a mod pack");
    if (zip_.size(*manifest) > kMaxManifestSize)
        refuse(std::string(kManifestName) + " is larger than a manifest can be");
    std::string text;
    zip_.read(*manifest, [&](std::span<const std::uint8_t> piece) {
        text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    });
    try {
        manifest_ = parse_manifest(text);
    } catch (const Error& e) {
        refuse(e.what());
    }
    for (const PackSound& s : manifest_.sounds) {
        const auto entry = zip_.find(s.file());
        if (!entry) refuse("the manifest names " + s.file() + ", which the pack does not hold");
        const std::uint64_t want = kWaveHeaderSize + std::uint64_t(s.replacement.entry.length);
        if (zip_.size(*entry) != want)
            refuse(s.file() + " holds " + std::to_string(zip_.size(*entry)) +
                   " bytes; the manifest's length makes it " + std::to_string(want));
        entries_.push_back(*entry);
    }
}

SoundBytes ModPack::read_sound(std::size_t i, Scratch* scratch) const {
    const PackSound& s = manifest_.sounds[i];
    const std::string where = path() + ": " + s.file();
    const auto want_head = wave_head(s.replacement.entry);
    std::vector<std::uint8_t> head;
    Sha256 sha;
    std::uint64_t samples = 0;
    zip_.read(entries_[i], [&](std::span<const std::uint8_t> piece) {
        const std::size_t h = std::min(piece.size(), kWaveHeaderSize - head.size());
        head.insert(head.end(), piece.begin(), piece.begin() + std::ptrdiff_t(h));
        piece = piece.subspan(h);
        sha.add(piece);
        if (scratch) scratch->file().write_at(scratch->end() + samples, piece);
        samples += piece.size();
    });
    if (!std::equal(head.begin(), head.end(), want_head.begin(), want_head.end()))
        throw Error(where + ": its wave header does not match the manifest's format");
    if (sha.hex() != s.replacement.sha256)
        throw Error(where + ": its samples do not match the manifest's SHA-256");
    return scratch ? scratch->added(samples) : SoundBytes();
}

void ModPack::check_all() const {
    for (std::size_t i = 0; i < manifest_.sounds.size(); ++i)
        read_sound(i, nullptr);
}

void write_pack(const std::string& path, const Manifest& manifest,
                const std::vector<SoundBytes>& samples) {
    ZipWriter zip(path);
    fill_pack(zip, manifest, samples);
    zip.write();
}

std::string write_pack_new(const std::vector<std::string>& names, const Manifest& manifest,
                           const std::vector<SoundBytes>& samples) {
    ZipWriter zip(names.front());
    fill_pack(zip, manifest, samples);
    return zip.write_new(names);
}

} // namespace sfx
