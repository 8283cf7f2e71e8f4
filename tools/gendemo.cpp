// gendemo FOLDER: writes a handful of short synthesised effects as 0000.wav, 0001.wav, ... and
// their names, one a line, as demo.txt into FOLDER (created when missing).
#include "Error.h"
#include "File.h"
#include "Sfx.h"
#include "Wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// A signal gives the sample of `channel` at time t (seconds) in [-1, 1].
using Signal = std::function<double(double t, int channel)>;

struct Effect {
    const char* name;
    std::uint16_t channels;
    std::int32_t rate;
    std::int32_t bits; // 8 (unsigned samples) or 16 (signed little-endian)
    double seconds;
    Signal signal;
};

// A short rise and fall at both ends, so no effect starts or stops with a click (but the click).
double fade(double t, double seconds, double edge = 0.005) {
    return std::min({1.0, t / edge, (seconds - t) / edge});
}

// The same noise on every run, so the demo archive is the same byte for byte.
double noise(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / (1u << 23) - 1.0;
}

std::vector<Effect> effects() {
    return {
        {"beep", 1, 22050, 16, 0.25,
         [](double t, int) { return 0.6 * std::sin(kTwoPi * 880 * t) * fade(t, 0.25); }},
        {"sweep", 1, 44100, 16, 0.6,
         [](double t, int) {
             // Frequency rises linearly from 200 Hz to 2000 Hz; the phase is its integral.
             const double phase = kTwoPi * (200 * t + 0.5 * (1800 / 0.6) * t * t);
             return 0.5 * std::sin(phase) * fade(t, 0.6);
         }},
        {"noise burst", 1, 11025, 8, 0.3,
         [state = 12345u](double t, int) mutable {
             return 0.7 * noise(state) * std::exp(-8 * t) * fade(t, 0.3);
         }},
        {"chord", 2, 44100, 16, 0.8,
         [](double t, int ch) {
             // C major; the fifth leans to the right, the third to the left.
             const double root = std::sin(kTwoPi * 261.63 * t);
             const double third = std::sin(kTwoPi * 329.63 * t) * (ch == 0 ? 1.0 : 0.6);
             const double fifth = std::sin(kTwoPi * 392.00 * t) * (ch == 0 ? 0.6 : 1.0);
             return 0.25 * (root + third + fifth) * std::exp(-2 * t) * fade(t, 0.8);
         }},
        {"click", 1, 22050, 8, 0.02,
         [](double t, int) {
             return t < 0.001 ? 0.9 : 0.5 * std::exp(-400 * t) * std::sin(kTwoPi * 3000 * t);
         }},
        {"laser zap", 2, 22050, 8, 0.4,
         [](double t, int ch) {
             const double f = 3000 * std::exp(-6 * t) + 150;
             const double pan = ch == 0 ? 1 - t / 0.4 : t / 0.4; // moves from left to right
             return 0.6 * std::sin(kTwoPi * f * t) * (0.3 + 0.7 * pan) * fade(t, 0.4);
         }},
    };
}

std::vector<std::uint8_t> render(const Effect& e) {
    const auto frames = static_cast<std::size_t>(std::lround(e.seconds * e.rate));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(frames * e.channels * (e.bits / 8));
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / e.rate;
        for (int ch = 0; ch < e.channels; ++ch) {
            const double v = std::clamp(e.signal(t, ch), -1.0, 1.0);
            if (e.bits == 8) {
                bytes.push_back(static_cast<std::uint8_t>(std::lround(128 + 127 * v)));
            } else {
                const auto s = static_cast<std::int16_t>(std::lround(32767 * v));
                bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
                bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
            }
        }
    }
    return bytes;
}

void write_demo(const std::string& folder) {
    sfx::make_folders(folder);
    const std::string index_path = sfx::join_path(folder, "demo.txt");
    std::ofstream index(index_path, std::ios::binary);
    if (!index) throw sfx::Error("Cannot create file " + index_path);
    std::uint32_t number = 0;
    for (const Effect& e : effects()) {
        const std::vector<std::uint8_t> samples = render(e);
        sfx::TWaveFile wave(sfx::join_path(folder, sfx::wave_name(number++)),
                            sfx::TWaveFile::Mode::Create);
        wave.Write(samples.data(), static_cast<std::uint32_t>(samples.size()), e.channels, e.rate,
                   e.bits);
        // CR LF, as the index files that come with the game's archives have it.
        index << e.name << "\r\n";
    }
    index.close();
    if (!index) throw sfx::Error("Cannot write file " + index_path);
    std::cout << "Wrote " << number << " wave files and demo.txt into " << folder << '\n';
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gendemo FOLDER\n";
        return 2;
    }
    try {
        write_demo(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "gendemo: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
