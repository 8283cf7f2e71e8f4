// A mod pack (.sfxmod): a zip holding manifest.json and one canonical wave per replaced sound,
// sounds/NNNN.wav (sounds/K/NNNN.wav in a pack for a whole game, K the archive's place in its
// list), deflated (a way back's waves are stored). Only manifest.json and the files the
// manifest names are ever read, each after its size is checked; no entry name is ever used as a
// path on disk.
#pragma once

#include "Batch.h"
#include "Manifest.h"
#include "Rewrite.h"
#include "Zip.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sfx {

// Whether a zip entry's name could never reach outside a folder it were unpacked into: relative,
// with '/' between its parts, no part empty, "." or "..", no '\\', ':' or control characters.
// Packs with any other name are refused whole.
bool safe_entry_name(const std::string& name);

class ModPack {
  public:
    // Opens and checks `path`: a file that is not a zip, an entry name that is not safe, a missing,
    // broken or unknown manifest, a file the manifest names that the pack does not hold or whose
    // size does not match are refused with one line naming the pack (and the entry).
    explicit ModPack(const std::string& path);

    const std::string& path() const { return zip_.path(); }
    const GameManifest& game() const { return manifest_; }
    // The sounds of the pack's archive `part` (a version 1 pack has only part 0).
    const Manifest& manifest(std::size_t part = 0) const { return manifest_.archives.at(part); }
    // The SHA-256 of manifest.json as the pack holds it: the pack's identity in a game's mods.
    const std::string& manifest_sha256() const { return manifest_sha256_; }

    // Reads the wave of sound `i` of the archive `part`, checking its header against the
    // replacement's fields and its samples against the replacement's SHA-256. With `scratch` the
    // samples are kept there, and where they lie comes back.
    SoundBytes read_sound(std::size_t part, std::size_t i, Scratch* scratch) const;
    SoundBytes read_sound(std::size_t i, Scratch* scratch) const {
        return read_sound(0, i, scratch);
    }
    // read_sound for every sound, keeping nothing.
    void check_all() const;

  private:
    ZipReader zip_;
    GameManifest manifest_;
    std::string manifest_sha256_;
    std::vector<std::vector<std::uint64_t>> entries_; // zip entry of each sound, by part
};

// Writes a pack of `manifest` with the replacements' samples `samples` (one per sound, in the
// manifest's order, archive after archive): over `path` through an atomic replace.
void write_pack(const std::string& path, const Manifest& manifest,
                const std::vector<SoundBytes>& samples);
void write_pack(const std::string& path, const GameManifest& manifest,
                const std::vector<SoundBytes>& samples);
// The same under the first of names(0), names(1), ... that nothing has yet, or that `reusable`
// lets go (ZipWriter::write_new); returns it. For the way back, which stays beside its archive:
// its waves are stored as they are, not deflated, so an apply of thousands of sounds is not
// held up compressing them (PCM samples deflate little).
std::string write_pack_new(const std::function<std::string(std::size_t)>& names,
                           const ManifestSource& manifest, const std::vector<SoundBytes>& samples,
                           const std::function<bool(const std::string&)>& reusable = {});

} // namespace sfx
