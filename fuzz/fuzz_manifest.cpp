// Feeds arbitrary text to the manifest parser, of either version: a manifest is read and checked,
// or refused with sfx::Error, and one that is read writes back to text that reads the same (a
// version 2 manifest of several archives, its info and its file names included).
#include "Error.h"
#include "Manifest.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const sfx::GameManifest m =
            sfx::parse_pack_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
        if (m.archives.empty() || (m.version == sfx::kPackVersion && m.archives.size() != 1))
            __builtin_trap();
        const sfx::GameManifest again = sfx::parse_pack_manifest(sfx::manifest_json(m));
        if (!(again == m)) __builtin_trap();
        if (m.archives.size() == 1 &&
            !(sfx::parse_manifest(sfx::manifest_json(m)) == m.archives.front()))
            __builtin_trap();
    } catch (const sfx::Error&) {
    }
    return 0;
}
