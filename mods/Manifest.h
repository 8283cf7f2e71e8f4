// The manifest of a mod pack (manifest.json): what the pack replaces, what each sound was before
// and what it becomes, so a pack checks what it is applied to and can be taken back. Version 1
// packs are for one archive; version 2 packs are for a whole game: a list of archives, each with
// its sounds, and the pack's name, version, author and description.
#pragma once

#include "Record.h"

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

inline constexpr const char* kPackFormat = "korvo-sfxmod";
inline constexpr int kPackVersion = 1;     // a pack for one archive
inline constexpr int kGamePackVersion = 2; // a pack for the archives of a game
inline constexpr const char* kManifestName = "manifest.json";
// Far more than a pack's manifest needs: a sound takes about a kilobyte (more with a long name),
// and a pack holds a file for each; a larger manifest is refused before it is read.
inline constexpr std::uint64_t kManifestSizeBase = 1u << 20;
inline constexpr std::uint64_t kManifestSizePerFile = 16u << 10;

// A SHA-256, kept as its 32 bytes (tens of thousands of them are held at once); manifests and
// the mod state write it as 64 lower-case hex digits.
struct Digest {
    std::array<std::uint8_t, 32> bytes{};

    std::string hex() const;
    // The digest of 64 lower-case hex digits; nothing for any other text.
    static std::optional<Digest> from_hex(std::string_view text);
    auto operator<=>(const Digest&) const = default;
};

// A sound as a pack knows it: every field of its entry but the offset (which depends on the
// sounds before it), and the SHA-256 of its samples.
struct SoundState {
    RECORD entry; // offset 0
    Digest sha256;

    bool operator==(const SoundState&) const = default;
};
SoundState state_of(const RECORD& entry, const Digest& sha256);
// The same with the SHA-256 as 64 lower-case hex digits; throws sfx::Error for any other text.
SoundState state_of(const RECORD& entry, std::string_view sha256);

struct PackSound {
    std::uint32_t number = 0; // in the archive the pack was made on
    std::string name;         // from its index file, as UTF-8; may be empty
    SoundState original;
    SoundState replacement;

    // Where a version 1 pack holds its replacement: "sounds/NNNN.wav".
    std::string file() const;
    bool operator==(const PackSound&) const = default;
};

// The sounds of one archive (a version 1 pack's whole manifest).
struct Manifest {
    std::string archive; // the file name of the archive the pack was made on
    std::vector<PackSound> sounds;
    bool operator==(const Manifest&) const = default;
};

// What a version 2 pack says of itself, for people (mod show, mod list).
struct PackInfo {
    std::string name, version, author, description;
    bool operator==(const PackInfo&) const = default;
};

// A pack's whole manifest, of either version: a version 1 pack is one archive and no info.
struct GameManifest {
    int version = kGamePackVersion;
    PackInfo info;
    std::vector<Manifest> archives; // no two of the same name, case aside
    bool operator==(const GameManifest&) const = default;
};
// Where a pack of `version` holds the replacement of sound `number` of its archive `part`:
// "sounds/NNNN.wav" in version 1, "sounds/K/NNNN.wav" (K the archive's place in the list) in 2.
std::string pack_file(int version, std::size_t part, std::uint32_t number);

std::string manifest_json(const Manifest& manifest);
std::string manifest_json(const GameManifest& manifest);

// A manifest whose sounds are made one at a time as they are written: a way back's, made from
// the pack it takes back, is never whole in memory.
struct ManifestSource {
    std::string archive;
    std::size_t count = 0;
    std::function<PackSound(std::size_t)> sound;
};
ManifestSource source_of(const Manifest& manifest); // refers to `manifest`
bool operator==(const Manifest& manifest, const ManifestSource& source);
// A whole manifest made so: version 1 with exactly one archive.
struct GameManifestSource {
    int version = kGamePackVersion;
    PackInfo info;
    std::vector<ManifestSource> archives;
};
GameManifestSource source_of(const GameManifest& manifest); // refers to `manifest`

// The text manifest_json gives, handed to `out` a piece (a sound) at a time.
void write_manifest(const ManifestSource& manifest,
                    const std::function<void(std::string_view)>& out);
void write_manifest(const GameManifestSource& manifest,
                    const std::function<void(std::string_view)>& out);

// Reads and checks a manifest of either version: the format name and version, and every field
// in range. Throws sfx::Error saying what is wrong (without the pack's name, which the caller
// puts in front). Read from `in` as it comes, a sound at a time: the text is never whole in memory.
GameManifest parse_pack_manifest(std::string_view text);
// `sounds`: how many sounds it may have at most (a pack's files), where that is known, so that
// their list is made that size at once rather than grown.
GameManifest parse_pack_manifest(std::istream& in, std::size_t sounds = 0);
// The same for a manifest of one archive (a version 1 manifest, or a version 2 one of one
// archive), which it gives.
Manifest parse_manifest(std::string_view text);
Manifest parse_manifest(std::istream& in);

} // namespace sfx
