// What the sound tests share: the check for an output device, and what a recording of the null
// sink's monitor says about the sound that reached it.
#pragma once

#include "WavePlayback.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

// Without a sound server there is nothing to play to: a local run may skip, CI must not.
#define REQUIRE_OUTPUT()                                                                           \
    do {                                                                                           \
        if (!canPlay({sfx::kFormatPcm, 1, 22050, 44100, 2, 16, 0})) {                              \
            if (std::getenv("CI")) FAIL() << "no audio output device (is the sound server up?)";   \
            GTEST_SKIP() << "no audio output device; run through tests/with-pulse.sh";             \
        }                                                                                          \
    } while (0)

struct Heard {
    double seconds = 0; // of signal clearly above the noise, in 10 ms windows
    double hz = 0;      // from the rising zero crossings inside it
    int dropouts = 0;   // places where the tone stopped for more than half a period and went on
    double span = 0;    // from the start of the first loud window to the end of the last
};

// `bytes`: mono signed 16-bit samples, as parec records them.
inline std::vector<std::int16_t> monoSamples(const QByteArray& bytes) {
    std::vector<std::int16_t> s(std::size_t(bytes.size() / 2));
    std::memcpy(s.data(), bytes.constData(), s.size() * 2);
    return s;
}

// Whether the window of `s` at [w, w + n) holds signal clearly above the noise.
inline bool loud(const std::vector<std::int16_t>& s, std::size_t w, std::size_t n) {
    double sum = 0;
    for (std::size_t i = w; i < w + n; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(n)) >= 2000; // a half-scale tone has about 11600
}

// The frequency of the signal in s[first, last), from its rising zero crossings; 0 without two.
// A dropout in the output (the server ran dry for a moment and went on) puts one long interval
// between two crossings, and samples lost on the way (a recorder that skips ahead) one short
// interval; either is counted in `dropouts` and left out, so the pitch is that of the samples
// heard and not of the time they took.
inline double frequency(const std::vector<std::int16_t>& s, std::size_t first, std::size_t last,
                        int rate, int* dropouts = nullptr) {
    // A crossing counts only after a clear trough, so resampling noise around zero adds none.
    std::vector<std::size_t> ups;
    bool armed = false;
    for (std::size_t i = first; i < last; ++i) {
        if (s[i] < -1000) {
            armed = true;
        } else if (armed && s[i] >= 0) {
            armed = false;
            ups.push_back(i);
        }
    }
    if (ups.size() < 2) return 0;
    std::vector<std::size_t> periods(ups.size() - 1);
    for (std::size_t i = 1; i < ups.size(); ++i)
        periods[i - 1] = ups[i] - ups[i - 1];
    std::vector<std::size_t> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2),
                     sorted.end());
    const std::size_t median = sorted[sorted.size() / 2];
    std::size_t cycles = 0, span = 0;
    int gaps = 0;
    for (const std::size_t p : periods) {
        if (2 * p > 3 * median || 4 * p < 3 * median) {
            ++gaps;
            continue;
        }
        ++cycles;
        span += p;
    }
    if (dropouts) *dropouts = gaps;
    return span > 0 ? double(cycles) * rate / double(span) : 0;
}

// `bytes`: mono signed 16-bit samples at `rate`, as parec records them.
inline Heard analyse(const QByteArray& bytes, int rate) {
    const std::vector<std::int16_t> s = monoSamples(bytes);
    const std::size_t window = std::size_t(rate / 100);
    Heard h;
    std::size_t first = s.size(), last = 0;
    for (std::size_t w = 0; w + window <= s.size(); w += window) {
        if (!loud(s, w, window)) continue;
        h.seconds += 0.01;
        first = std::min(first, w);
        last = w + window;
    }
    h.hz = frequency(s, first, last, rate, &h.dropouts);
    if (last > first) h.span = double(last - first) / rate;
    return h;
}

// The separate sounds of a recording: runs of loud 5 ms windows, split where at least `gapMs` of
// quiet lies between them; each with its length and frequency.
inline std::vector<Heard> sounds(const QByteArray& bytes, int rate, int gapMs = 15) {
    const std::vector<std::int16_t> s = monoSamples(bytes);
    const std::size_t window = std::size_t(rate / 200);
    const std::size_t gap = std::size_t(gapMs) / 5;
    std::vector<Heard> out;
    std::size_t first = 0, last = 0, quiet = gap;
    auto close = [&] {
        out.push_back({double(last - first) / rate, frequency(s, first, last, rate)});
    };
    for (std::size_t w = 0; w + window <= s.size(); w += window) {
        if (!loud(s, w, window)) {
            ++quiet;
            continue;
        }
        if (quiet >= gap) {
            if (last > first) close();
            first = w;
        }
        last = w + window;
        quiet = 0;
    }
    if (last > first) close();
    return out;
}
