/*
 * Writes mod packs as zips and reads them back against their own manifest. Opening a pack settles
 * what can be known without unpacking a wave: the entry names, the manifest's text, and that each
 * sound it names has an entry of the right size. What a wave holds is checked in read_sound, so a
 * pack that opened can still fail there. Both write_pack functions and write_pack_new go through
 * fill_pack, which adds the manifest first and then the waves in the manifest's order. Writer and
 * reader take entry names from pack_file and headers from wave_head, so the two must change
 * together.
 */
#include "ModPack.h"

#include "Error.h"
#include "File.h"
#include "JsonStream.h"
#include "Sha256.h"
#include "Wav.h"

#include <algorithm>
#include <limits>

namespace sfx {

namespace {

// Built from the entry's fields alone, so that read_sound can build it again and compare it byte
// for byte with the header a pack holds.
WaveHeaderBytes wave_head(const RECORD& r) {
    return encode_wave_header(make_wave_header(std::uint32_t(r.length), r.monost, r.sps, r.bitps));
}

// `deflate`: whether the waves are deflated too (the manifest always is). The manifest's text goes
// into `scratch` (a temporary file beside the pack) rather than memory: for thousands of sounds
// it is megabytes.
void fill_pack(ZipWriter& zip, const GameManifestSource& manifest,
               const std::vector<SoundBytes>& samples, bool deflate, File& scratch) {
    std::size_t count = 0;
    for (const ManifestSource& part : manifest.archives)
        count += part.count;
    // Checked before anything is added: the loop below takes samples[next++] without a bounds
    // check.
    if (samples.size() != count)
        throw Error("a pack needs one sound for each entry of its manifest");
    // Its pieces (one a sound) are written a quarter of a megabyte at a time.
    const std::uint64_t size =
        write_in_pieces(scratch, [&](const auto& out) { write_manifest(manifest, out); });
    zip.add(kManifestName, {}, SoundBytes(scratch, 0, size));
    // Runs on across archives while `i` starts again: with archives of 2 and 3 sounds, the second
    // one's first sound takes samples[2].
    std::size_t next = 0;
    for (std::size_t k = 0; k < manifest.archives.size(); ++k)
        for (std::size_t i = 0; i < manifest.archives[k].count; ++i) {
            const PackSound sound = manifest.archives[k].sound(i);
            const auto head = wave_head(sound.replacement.entry);
            zip.add(pack_file(manifest.version, k, sound.number), head, samples[next++], deflate);
        }
}

GameManifestSource one_archive(const ManifestSource& manifest) {
    return {kPackVersion, {}, {manifest}};
}

} // namespace

bool safe_entry_name(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
    // count as less than 0x20 and have the name refused.
    for (char c : name)
        if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    // A folder entry ends with '/'; every part before it must be a plain name.
    const std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    // Goes part by part: "sounds/" is cut to "sounds" and passes, "a/../b" stops at its second
    // part, and "a//" is cut to "a/", whose last part is empty. At the last part `slash` is npos,
    // and substr clips the overlong count to the end.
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
    // Throws whenever it is called, so the code after a failed check can count on what was
    // checked, as with `*manifest` and `*entry` below.
    const auto refuse = [&](const std::string& why) { throw Error(path + ": " + why); };
    const std::uint64_t files = zip_.count();
    for (std::uint64_t i = 0; i < files; ++i)
        if (const std::string name = zip_.name(i); !safe_entry_name(name))
            refuse("the zip holds an entry named \"" + name +
                   "\", which is not a safe file name; the pack is refused");
    const auto manifest = zip_.find(kManifestName);
    if (!manifest) refuse(std::string("no ") + kManifestName + ": not a mod pack");
    // The bound grows with the zip's number of entries, and is checked before any of the text is
    // parsed.
    if (zip_.size(*manifest) > kManifestSizeBase + kManifestSizePerFile * files)
        refuse(std::string(kManifestName) + " is larger than a manifest of " +
               std::to_string(files) + " files can be");
    // Read as it is parsed, and hashed as it is read: the manifest of a pack of thousands of
    // sounds is megabytes of text.
    Sha256 sha;
    const std::unique_ptr<std::istream> text =
        zip_.stream(*manifest, [&](std::span<const std::uint8_t> piece) { sha.add(piece); });
    try {
        manifest_ = parse_pack_manifest(*text, std::size_t(files));
        // The hash is fed by what is read through the stream. Without this it would leave out
        // whatever follows the point where the parser stopped, and would not be that of the whole
        // entry.
        text->ignore(std::numeric_limits<std::streamsize>::max()); // whatever the parser left
        manifest_sha256_ = sha.hex();
    } catch (const Error& e) {
        const std::string what = e.what();
        // A fault of the zip's own names the pack already; one of the text does not.
        if (what.compare(0, path.size(), path) == 0) throw;
        refuse(what);
    }
    for (std::size_t k = 0; k < manifest_.archives.size(); ++k) {
        // entries_ gets one list per archive and one entry per sound, in the manifest's order;
        // read_sound uses the same two indexes for both.
        entries_.emplace_back();
        for (const PackSound& s : manifest_.archives[k].sounds) {
            const std::string file = pack_file(manifest_.version, k, s.number);
            const auto entry = zip_.find(file);
            if (!entry) refuse("the manifest names " + file + ", which the pack does not hold");
            // Added in 64 bits, so that a length near the 32-bit limit does not wrap when the
            // header's size is added.
            const std::uint64_t want = kWaveHeaderSize + std::uint64_t(s.replacement.entry.length);
            if (zip_.size(*entry) != want)
                refuse(file + " holds " + std::to_string(zip_.size(*entry)) +
                       " bytes; the manifest's length makes it " + std::to_string(want));
            entries_.back().push_back(*entry);
        }
    }
}

// Works in one pass: the samples go to the hash and to `scratch` as they are unpacked, and are
// judged at the end. When this throws, `scratch` may already have taken them in; only a returned
// SoundBytes says that they passed.
SoundBytes ModPack::read_sound(std::size_t part, std::size_t i, Scratch* scratch) const {
    const PackSound& s = manifest_.archives.at(part).sounds.at(i);
    const std::string where = path() + ": " + pack_file(manifest_.version, part, s.number);
    const auto want_head = wave_head(s.replacement.entry);
    std::vector<std::uint8_t> head;
    Sha256 sha;
    std::uint64_t samples = 0;
    zip_.read(entries_[part][i], [&](std::span<const std::uint8_t> piece) {
        // A piece may end anywhere, even inside the header. `h` is how much of this piece the
        // header still lacks: all of a short first piece, and 0 once the header is full, after
        // which pieces go whole to the samples.
        const std::size_t h = std::min(piece.size(), kWaveHeaderSize - head.size());
        head.insert(head.end(), piece.begin(), piece.begin() + std::ptrdiff_t(h));
        piece = piece.subspan(h);
        sha.add(piece);
        if (scratch) scratch->append(piece);
        samples += piece.size();
    });
    // With both ends given, a header cut short counts as different rather than being compared past
    // its end.
    if (!std::equal(head.begin(), head.end(), want_head.begin(), want_head.end()))
        throw Error(where + ": its wave header does not match the manifest's format");
    if (sha.digest() != s.replacement.sha256)
        throw Error(where + ": its samples do not match the manifest's SHA-256");
    return scratch ? scratch->added(samples) : SoundBytes();
}

void ModPack::check_all() const {
    for (std::size_t k = 0; k < manifest_.archives.size(); ++k)
        for (std::size_t i = 0; i < manifest_.archives[k].sounds.size(); ++i)
            read_sound(k, i, nullptr);
}

void write_pack(const std::string& path, const Manifest& manifest,
                const std::vector<SoundBytes>& samples) {
    ZipWriter zip(path);
    // For a `path` that is a link, this is the folder of the file it leads to. The scratch file
    // stays open until zip.write() is done, since the manifest's entry was added as a range of it.
    File scratch = File::temporary(parent_folder(resolve_link(path)));
    fill_pack(zip, one_archive(source_of(manifest)), samples, true, scratch);
    zip.write();
}

void write_pack(const std::string& path, const GameManifest& manifest,
                const std::vector<SoundBytes>& samples) {
    ZipWriter zip(path);
    File scratch = File::temporary(parent_folder(resolve_link(path)));
    fill_pack(zip, source_of(manifest), samples, true, scratch);
    zip.write();
}

std::string write_pack_new(const std::function<std::string(std::size_t)>& names,
                           const ManifestSource& manifest, const std::vector<SoundBytes>& samples,
                           const std::function<bool(const std::string&)>& reusable) {
    ZipWriter zip(names(0));
    zip.fastest();
    File scratch = File::temporary(parent_folder(names(0)));
    fill_pack(zip, one_archive(manifest), samples, false, scratch);
    return zip.write_new(names, reusable);
}

} // namespace sfx
