// The manifest of a mod pack (manifest.json): what the pack replaces, what each sound was before
// and what it becomes, so a pack checks the archive it is applied to and can be taken back.
#pragma once

#include "Record.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

inline constexpr const char* kPackFormat = "korvo-sfxmod";
inline constexpr int kPackVersion = 1;
inline constexpr const char* kManifestName = "manifest.json";
// Far more than a pack's manifest needs: a sound takes about a kilobyte (more with a long name),
// and a pack holds a file for each; a larger manifest is refused before it is read.
inline constexpr std::uint64_t kManifestSizeBase = 1u << 20;
inline constexpr std::uint64_t kManifestSizePerFile = 16u << 10;

// A sound as a pack knows it: every field of its entry but the offset (which depends on the
// sounds before it), and the SHA-256 of its samples.
struct SoundState {
    RECORD entry; // offset 0
    std::string sha256;

    bool operator==(const SoundState&) const = default;
};
SoundState state_of(const RECORD& entry, std::string sha256);

struct PackSound {
    std::uint32_t number = 0; // in the archive the pack was made on
    std::string name;         // from its index file, as UTF-8; may be empty
    SoundState original;
    SoundState replacement;

    // Where the pack holds its replacement: "sounds/NNNN.wav".
    std::string file() const;
    bool operator==(const PackSound&) const = default;
};

struct Manifest {
    std::string archive; // the file name of the archive the pack was made on
    std::vector<PackSound> sounds;
    bool operator==(const Manifest&) const = default;
};

std::string manifest_json(const Manifest& manifest);
// A manifest whose sounds are made one at a time as they are written: a way back's, made from
// the pack it takes back, is never whole in memory.
struct ManifestSource {
    std::string archive;
    std::size_t count = 0;
    std::function<PackSound(std::size_t)> sound;
};
ManifestSource source_of(const Manifest& manifest); // refers to `manifest`
bool operator==(const Manifest& manifest, const ManifestSource& source);
// The text manifest_json gives, handed to `out` a piece (a sound) at a time.
void write_manifest(const ManifestSource& manifest,
                    const std::function<void(std::string_view)>& out);

// Reads and checks a manifest: the format name and version, and every field in range. Throws
// sfx::Error saying what is wrong (without the pack's name, which the caller puts in front).
Manifest parse_manifest(std::string_view text);
// The same, read from `in` as it comes, a sound at a time: the whole text is never in memory.
Manifest parse_manifest(std::istream& in);

} // namespace sfx
