// Feeds arbitrary bytes to the directory decoder: it must refuse or accept, never read outside
// the bytes or allocate from an unchecked count.
#include "Error.h"
#include "Record.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const std::span<const std::uint8_t> bytes(data, size);
        const auto dir = sfx::decode_directory(bytes, size, "fuzz.sfx");
        (void)sfx::analyse_layout(dir, size);
    } catch (const sfx::Error&) {
    }
    return 0;
}
