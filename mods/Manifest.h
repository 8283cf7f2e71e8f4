// The manifest of a mod pack (manifest.json): what the pack replaces, what each sound was before
// and what it becomes, so a pack checks the archive it is applied to and can be taken back.
#pragma once

#include "Record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

inline constexpr const char* kPackFormat = "korvo-sfxmod";
inline constexpr int kPackVersion = 1;
inline constexpr const char* kManifestName = "manifest.json";
// Far more than any archive's manifest needs; a larger one is refused before it is read.
inline constexpr std::uint64_t kMaxManifestSize = 16u << 20;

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
};

struct Manifest {
    std::string archive; // the file name of the archive the pack was made on
    std::vector<PackSound> sounds;
};

std::string manifest_json(const Manifest& manifest);

// Reads and checks a manifest: the format name and version, and every field in range. Throws
// sfx::Error saying what is wrong (without the pack's name, which the caller puts in front).
Manifest parse_manifest(std::string_view text);

} // namespace sfx
