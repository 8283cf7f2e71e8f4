// The sample arithmetic of a conversion: channel mapping, and writing samples as PCM bytes with
// TPDF dither where bits are lost.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace sfx {

// Triangular (TPDF) dither: the difference of two uniform values, spread over (-1, 1) LSB. It
// makes the rounding error noise that does not follow the signal. Seeded the same every time, so
// converting one file twice gives the same bytes (the editor converts for the preview and again
// for the rewrite).
class Tpdf {
  public:
    double next() {
        const std::uint64_t r = step();
        return (double(std::uint32_t(r)) - double(std::uint32_t(r >> 32))) * 0x1p-32;
    }

  private:
    std::uint64_t step() { // xorshift64*
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1Dull;
    }
    std::uint64_t s_ = 0x9E3779B97F4A7C15ull;
};

// Writes `in` (full scale +-1) as little-endian PCM of `bits` (8, 16, 24 or 32) into `out`,
// bits / 8 bytes per sample: 8-bit unsigned around 128, the others signed. `dither`, when given,
// is added before rounding, except to samples of exactly zero, which stay silent. Values past full
// scale are clipped; not-a-number is silence.
void quantize(std::span<const float> in, int bits, Tpdf* dither, std::uint8_t* out);

// Makes a float sample numbers the resampler can take: not-a-number becomes silence and an
// infinity full scale, so one bad sample in a file cannot spread through a whole sound. Values
// past full scale stay, for the resampler to work on; they are clipped at the end.
void make_finite(std::span<float> samples);

// Writes integer samples, left-justified in 32 bits with no more than `bits` significant bits, as
// PCM of `bits`: nothing is rounded, so the input's own values come out bit for bit.
void narrow(std::span<const std::int32_t> in, int bits, std::uint8_t* out);

// The channel layouts a conversion makes: the same count is kept, any count is averaged down to
// mono, mono is copied to every channel. Other pairs have no layout-free answer.
inline bool can_map_channels(unsigned from, unsigned to) {
    return from == to || to == 1 || from == 1;
}

// Maps `frames` interleaved frames from `from` to `to` channels (a pair can_map_channels allows;
// integers are never averaged).
template <class T>
void map_channels(const T* in, std::size_t frames, unsigned from, unsigned to, T* out) {
    if (from == to) {
        std::copy(in, in + frames * from, out);
    } else if (from == 1) {
        for (std::size_t f = 0; f < frames; ++f)
            std::fill(out + f * to, out + (f + 1) * to, in[f]);
    } else if constexpr (std::is_floating_point_v<T>) {
        const T scale = T(1) / T(from);
        for (std::size_t f = 0; f < frames; ++f) {
            T sum = 0;
            for (unsigned c = 0; c < from; ++c)
                sum += in[f * from + c];
            out[f] = sum * scale;
        }
    }
}

} // namespace sfx
