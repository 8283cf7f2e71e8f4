// Audio files made in code with libsndfile's writer, and the measurements the conversion tests
// take of PCM bytes: level, frequency, mean.
#pragma once

#include "AudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sndfile.h>
#include <span>
#include <string>
#include <vector>

namespace audiofix {

// Interleaved samples at full scale +-1.
struct Signal {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
    std::size_t frames() const { return samples.size() / std::size_t(channels); }
};

// A sine of `amplitude` at `freq` Hz; channel c gets it times signs[c] (opposite channels: -1).
inline Signal sine(int rate, double seconds, double freq, double amplitude,
                   const std::vector<float>& signs = {1.0f}) {
    Signal s{rate, int(signs.size()), {}};
    const auto frames = std::size_t(rate * seconds);
    s.samples.reserve(frames * signs.size());
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * freq * double(i) / rate);
        for (const float sign : signs)
            s.samples.push_back(float(v) * sign);
    }
    return s;
}

// Writes `s` with libsndfile as `format` (major type | encoding). False when this libsndfile
// cannot write that format (MP3 needs LAME at build time). Integer encodings get the samples
// rounded here, symmetrically, and handed over left-justified, which libsndfile stores exactly (its
// own float rounding is not symmetric, so opposite channels would not cancel).
inline bool write_audio(const std::string& path, int format, const Signal& s) {
    SF_INFO info{};
    info.samplerate = s.rate;
    info.channels = s.channels;
    info.format = format;
    if (!sf_format_check(&info)) return false;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_count_t wrote = 0;
    if (const int bits = sfx::integer_pcm_bits(format)) {
        const double scale = std::ldexp(1.0, bits - 1);
        std::vector<int> ints;
        ints.reserve(s.samples.size());
        for (const float x : s.samples) {
            const double v = std::clamp(std::round(x * scale), -scale, scale - 1);
            ints.push_back(int(std::uint32_t(std::int32_t(v)) << (32 - bits)));
        }
        wrote = sf_writef_int(f, ints.data(), sf_count_t(s.frames()));
    } else {
        wrote = sf_writef_float(f, s.samples.data(), sf_count_t(s.frames()));
    }
    sf_close(f);
    return wrote == sf_count_t(s.frames());
}

// PCM bytes back to values in LSBs: 8-bit unsigned as they are (0..255), the others signed.
inline std::vector<double> pcm_values(std::span<const std::uint8_t> bytes, int bits) {
    const std::size_t width = std::size_t(bits) / 8;
    std::vector<double> out;
    out.reserve(bytes.size() / width);
    for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
        if (bits == 8) {
            out.push_back(bytes[i]);
            continue;
        }
        std::uint32_t v = 0;
        for (std::size_t b = 0; b < width; ++b)
            v |= std::uint32_t(bytes[i + b]) << (8 * b);
        v <<= 32 - bits; // sign-extend through the top bit
        out.push_back(double(std::int32_t(v) >> (32 - bits)));
    }
    return out;
}

// Every `channels`-th value from `first`, the middle 80 % of them: codecs and resamplers may
// start and end softly, and lossy codecs add a little silence before the sound.
inline std::vector<double> middle(const std::vector<double>& v, int channels = 1, int first = 0) {
    std::vector<double> one;
    for (std::size_t i = std::size_t(first); i < v.size(); i += std::size_t(channels))
        one.push_back(v[i]);
    const std::size_t cut = one.size() / 10;
    return {one.begin() + std::ptrdiff_t(cut), one.end() - std::ptrdiff_t(cut)};
}

inline double mean(const std::vector<double>& v) {
    double sum = 0;
    for (const double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

inline double rms(const std::vector<double>& v, double centre = 0) {
    double sum = 0;
    for (const double x : v)
        sum += (x - centre) * (x - centre);
    return v.empty() ? 0 : std::sqrt(sum / double(v.size()));
}

// The frequency of a sine from its rising zero crossings, each placed between its two samples.
inline double frequency(const std::vector<double>& v, int rate, double centre = 0) {
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        const double a = v[i - 1] - centre, b = v[i] - centre;
        if (a < 0 && b >= 0) {
            const double t = double(i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

inline double db(double ratio) {
    return 20 * std::log10(ratio);
}

} // namespace audiofix
