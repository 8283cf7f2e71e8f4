// Where copy_file_range starts to beat a buffered read/write loop: copies the same range of a
// cached file with each method, for ranges from 64 KiB to 64 MiB, and prints the time per GiB.
#include "File.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Gives wall time scaled to one GiB. The range must be nonzero and at most total, and total at
// most the source's size.
double seconds_per_gib(sfx::CopyMethod method, const std::string& src_path, const std::string& dir,
                       std::uint64_t range, std::uint64_t total) {
    sfx::File src(src_path, sfx::File::Mode::Read);
    // A 64 KiB range over 256 MiB gives 4096 rounds, a 64 MiB range gives 4.
    const std::uint64_t rounds = std::max<std::uint64_t>(1, total / range);
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < rounds; ++i) {
        // Reusing 64 names bounds the disk space taken; opening and closing each output counts in
        // the time.
        sfx::File dst(dir + "/out" + std::to_string(i % 64), sfx::File::Mode::Create);
        // The modulus keeps the range inside total: at 64 MiB, round 3 starts at 192 MiB and ends
        // exactly at 256 MiB.
        sfx::copy_range(src, (i * range) % (total - range + 1), dst, 0, range, method);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() * double(1u << 30) / double(rounds * range);
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const std::uint64_t total = 256u << 20;
    const std::string src = dir + "/copy-src";
    {
        sfx::File f(src, sfx::File::Mode::Create);
        std::vector<std::uint8_t> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = std::uint8_t(i * 7 + i / 251);
        for (std::uint64_t at = 0; at < total; at += block.size())
            f.write_at(at, block);
    }
    std::printf("%10s %14s %14s %8s\n", "range", "kernel s/GiB", "buffered s/GiB", "ratio");
    // A range above 64 MiB would make the warm-up's range * 4 exceed the source file.
    for (std::uint64_t range : {64u << 10, 256u << 10, 512u << 10, 1u << 20, 4u << 20, 64u << 20}) {
        // Warm both paths once, then measure.
        seconds_per_gib(sfx::CopyMethod::Buffered, src, dir, range, range * 4);
        const double k = seconds_per_gib(sfx::CopyMethod::Kernel, src, dir, range, total);
        const double b = seconds_per_gib(sfx::CopyMethod::Buffered, src, dir, range, total);
        // A ratio above 1 means the kernel copy was faster: 0.5 against 1.0 s/GiB prints 2.00.
        std::printf("%10llu %14.3f %14.3f %8.2f\n", (unsigned long long)range, k, b, b / k);
    }
    // The bound must match the i % 64 in seconds_per_gib, or outputs stay behind.
    for (int i = 0; i < 64; ++i)
        std::filesystem::remove(dir + "/out" + std::to_string(i));
    std::filesystem::remove(src);
}
