// Feeds arbitrary bytes, as a wave file, to the chunk reader through both wave loaders.
#include "Error.h"
#include "File.h"
#include "Wav.h"

#include <cstdint>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The process id keeps fuzzers that run side by side out of each other's file.
    static const std::string path = "/tmp/korvo-fuzz-" + std::to_string(::getpid()) + ".wav";
    {
        // The block destroys this writer before the same path is opened for reading.
        sfx::File f(path, sfx::File::Mode::Create);
        f.write_at(0, std::span(data, size));
    }
    try {
        sfx::File f(path, sfx::File::Mode::Read);
        const auto in = sfx::read_wave_input(f);
        // An accepted wave must lie inside the input: offset 44 with 100 bytes of data needs a
        // size of at least 144.
        if (in.data_offset + in.data_size > size) __builtin_trap();
    } catch (const sfx::Error&) {
    }
    try {
        const auto w = sfx::load_replace_wave(path);
        if (w.samples.size() > size) __builtin_trap();
    } catch (const sfx::Error&) {
    }
    return 0;
}
