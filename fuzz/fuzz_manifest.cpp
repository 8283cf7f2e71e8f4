// Feeds arbitrary text to the manifest parser: a manifest is read and checked, or refused with
// sfx::Error, and one that is read writes back to text that reads the same.
#include "Error.h"
#include "Manifest.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const sfx::Manifest m =
            sfx::parse_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
        const sfx::Manifest again = sfx::parse_manifest(sfx::manifest_json(m));
        if (again.archive != m.archive || again.sounds.size() != m.sounds.size()) __builtin_trap();
        for (std::size_t i = 0; i < m.sounds.size(); ++i)
            if (!(again.sounds[i].original == m.sounds[i].original) ||
                !(again.sounds[i].replacement == m.sounds[i].replacement))
                __builtin_trap();
    } catch (const sfx::Error&) {
    }
    return 0;
}
