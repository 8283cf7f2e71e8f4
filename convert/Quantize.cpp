#include "Quantize.h"

#include <cmath>

namespace sfx {

void quantize(std::span<const float> in, int bits, Tpdf* dither, std::uint8_t* out) {
    const double scale = std::ldexp(1.0, bits - 1);
    const double lo = -scale, hi = scale - 1;
    const int bytes = bits / 8;
    for (const float x : in) {
        double v = double(x) * scale;
        // Digital silence has no rounding error to spread: dither there would only add hiss
        // (and a sound the gain left silent would come out changed).
        if (dither && x != 0.0f) v += dither->next();
        v = std::isnan(v) ? 0 : std::nearbyint(v);
        v = v < lo ? lo : v > hi ? hi : v;
        const auto s = std::int32_t(v);
        if (bits == 8) {
            *out++ = std::uint8_t(s + 128);
            continue;
        }
        for (int b = 0; b < bytes; ++b)
            *out++ = std::uint8_t(std::uint32_t(s) >> (8 * b));
    }
}

void make_finite(std::span<float> samples) {
    for (float& x : samples)
        if (!std::isfinite(x)) x = std::isnan(x) ? 0.0f : std::copysign(1.0f, x);
}

void narrow(std::span<const std::int32_t> in, int bits, std::uint8_t* out) {
    const int bytes = bits / 8;
    for (const std::int32_t x : in) {
        const std::uint32_t s = std::uint32_t(x) >> (32 - bits);
        if (bits == 8) {
            *out++ = std::uint8_t(s ^ 0x80u); // signed to unsigned around 128
            continue;
        }
        for (int b = 0; b < bytes; ++b)
            *out++ = std::uint8_t(s >> (8 * b));
    }
}

} // namespace sfx
