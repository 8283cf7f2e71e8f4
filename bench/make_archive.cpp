// Writes a packed archive of COUNT sounds and about BYTES sample bytes, for the benchmarks:
//   bench_make_archive PATH COUNT BYTES [WAVE]
// With WAVE it also writes one canonical wave of the average sound's size (a replacement).
#include "File.h"
#include "Record.h"
#include "Wav.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PATH COUNT BYTES [WAVE]\n", argv[0]);
        return 2;
    }
    const auto count = std::uint32_t(std::strtoul(argv[2], nullptr, 10));
    const std::uint64_t bytes = std::strtoull(argv[3], nullptr, 10);
    const std::uint64_t average = bytes / count;
    std::vector<std::uint8_t> head(sfx::directory_end(count));
    const auto h = sfx::encode_header({count, sfx::kPackerMagic, 0, 0});
    std::copy(h.begin(), h.end(), head.begin());
    std::uint64_t offset = head.size();
    std::vector<std::uint64_t> lengths(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Sizes spread from half to one and a half times the average, even (16-bit samples).
        lengths[i] = (average / 2 + (average * ((i * 7919u) % 1000u)) / 1000u) & ~std::uint64_t(1);
        sfx::RECORD r{std::int32_t(lengths[i]), std::int32_t(offset), 1, 1, 22050, 44100, 2, 16,
                      sfx::kPackerUnk};
        const auto rb = sfx::encode_record(r);
        std::copy(rb.begin(), rb.end(),
                  head.begin() + std::ptrdiff_t(sfx::kHeaderSize + i * sfx::kRecordSize));
        offset += lengths[i];
    }
    sfx::File out(argv[1], sfx::File::Mode::Create);
    out.write_at(0, head);
    std::vector<std::uint8_t> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::uint8_t((i * 2654435761u) >> 13);
    for (std::uint64_t at = head.size(); at < offset; at += block.size()) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(block.size(), offset - at));
        out.write_at(at, std::span(block.data(), n));
    }
    if (argc > 4) {
        sfx::TWaveFile w(argv[4], sfx::TWaveFile::Mode::Create);
        w.Write(block.data(), std::uint32_t(std::min<std::uint64_t>(average, block.size())), 1,
                22050, 16);
    }
    std::printf("%s: %u sounds, %llu bytes\n", argv[1], count, (unsigned long long)offset);
}
