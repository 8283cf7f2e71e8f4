// What the sound tests share: the check for an output device, and what a recording of the null
// sink's monitor says about the sound that reached it.
#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QMediaDevices>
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
        if (QMediaDevices::defaultAudioOutput().isNull()) {                                        \
            if (std::getenv("CI")) FAIL() << "no audio output device (is the sound server up?)";   \
            GTEST_SKIP() << "no audio output device; run through tests/with-pulse.sh";             \
        }                                                                                          \
    } while (0)

struct Heard {
    double seconds = 0; // of signal clearly above the noise, in 10 ms windows
    double hz = 0;      // from the rising zero crossings inside it
};

// `bytes`: mono signed 16-bit samples at `rate`, as parec records them.
inline Heard analyse(const QByteArray& bytes, int rate) {
    std::vector<std::int16_t> s(std::size_t(bytes.size() / 2));
    std::memcpy(s.data(), bytes.constData(), s.size() * 2);
    const std::size_t window = std::size_t(rate / 100);
    Heard h;
    std::size_t first = s.size(), last = 0;
    for (std::size_t w = 0; w + window <= s.size(); w += window) {
        double sum = 0;
        for (std::size_t i = w; i < w + window; ++i)
            sum += double(s[i]) * s[i];
        if (std::sqrt(sum / double(window)) < 2000) continue; // a half-scale tone has about 11600
        h.seconds += 0.01;
        first = std::min(first, w);
        last = w + window;
    }
    // A crossing counts only after a clear trough, so resampling noise around zero adds none.
    std::size_t up = 0, firstUp = 0, lastUp = 0;
    bool armed = false;
    for (std::size_t i = first; i < last; ++i) {
        if (s[i] < -1000) {
            armed = true;
        } else if (armed && s[i] >= 0) {
            armed = false;
            if (up++ == 0) firstUp = i;
            lastUp = i;
        }
    }
    if (up > 1) h.hz = double(up - 1) * rate / double(lastUp - firstUp);
    return h;
}
