// Feeds arbitrary bytes to the mod pack reader as a whole .sfxmod file: the zip (through libzip),
// its entry names, the manifest and every wave it names, checked against their SHA-256. A pack
// comes from a stranger; it must be refused in one line or read whole, never crash, leak or read
// past what it holds.
#include "Error.h"
#include "File.h"
#include "ModPack.h"

#include <cstdint>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/korvo-fuzz-" + std::to_string(::getpid()) + ".sfxmod";
    {
        sfx::File f(path, sfx::File::Mode::Create);
        f.write_at(0, std::span(data, size));
    }
    try {
        const sfx::ModPack pack(path);
        pack.check_all();
    } catch (const sfx::Error&) {
    }
    return 0;
}
