// Archives of generated tones, built in memory: what the sound tests and the sound benchmarks play.
#pragma once

#include "Record.h"
#include "Wav.h"

#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace soundtest {

// One sound of a test archive: its format and its samples.
struct Sound {
    sfx::WaveFormat format;
    QByteArray samples;
    std::int32_t unk = sfx::kPackerUnk; // what the entry's last word holds
};

inline sfx::WaveFormat pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                           std::uint16_t tag = sfx::kFormatPcm) {
    const auto align = std::uint16_t(channels * bits / 8);
    return {tag, channels, rate, rate * align, align, bits, 0};
}

// A sine of `seconds` at `freq` and `level` of full scale, the same on every channel, in any
// format the playback takes (8-bit unsigned, 16/24/32-bit signed, 32-bit float).
inline QByteArray tone(const sfx::WaveFormat& f, double freq, double seconds, double level = 0.5) {
    const auto frames = static_cast<qsizetype>(seconds * f.rate);
    const int bytes = f.bits / 8;
    QByteArray out(frames * f.block_align, Qt::Uninitialized);
    char* p = out.data();
    for (qsizetype i = 0; i < frames; ++i) {
        const double v = level * std::sin(2 * std::numbers::pi * freq * double(i) / f.rate);
        for (int c = 0; c < f.channels; ++c) {
            if (f.format == sfx::kFormatFloat) {
                const float x = float(v);
                std::memcpy(p, &x, 4);
            } else if (bytes == 1) {
                *p = char(std::lround(128 + v * 127));
            } else {
                auto s =
                    static_cast<std::int64_t>(std::llround(v * double((1LL << (f.bits - 1)) - 1)));
                for (int b = 0; b < bytes; ++b)
                    p[b] = char((s >> (8 * b)) & 0xff);
            }
            p += bytes;
        }
    }
    return out;
}

// A 16-bit sine of `ms` milliseconds at `freq`, the same on every channel.
inline QByteArray tone16(const sfx::WaveFormat& f, double freq, int ms) {
    const qsizetype frames = qsizetype(f.rate) * ms / 1000;
    QByteArray out;
    for (qsizetype i = 0; i < frames; ++i) {
        const auto v = std::int16_t(
            std::lround(12000 * std::sin(2 * std::numbers::pi * freq * double(i) / f.rate)));
        for (int c = 0; c < f.channels; ++c) {
            out.append(char(v & 0xff));
            out.append(char((v >> 8) & 0xff));
        }
    }
    return out;
}

inline Sound toneSound(double freq, int ms, std::uint32_t rate = 22050) {
    const sfx::WaveFormat f = pcm(1, rate, 16);
    return {f, tone16(f, freq, ms), sfx::kPackerUnk};
}

// A packed archive: header (count, 99), directory, then the samples back to back.
inline QByteArray archiveBytes(const std::vector<Sound>& sounds) {
    const auto n = std::uint32_t(sounds.size());
    QByteArray out;
    const auto header = sfx::encode_header({n, sfx::kPackerMagic, 0, 0});
    out.append(reinterpret_cast<const char*>(header.data()), qsizetype(header.size()));
    auto offset = std::int32_t(sfx::directory_end(n));
    for (const Sound& s : sounds) {
        const sfx::RECORD r{std::int32_t(s.samples.size()),
                            offset,
                            s.format.format,
                            s.format.channels,
                            std::int32_t(s.format.rate),
                            std::int32_t(s.format.byte_rate),
                            s.format.block_align,
                            s.format.bits,
                            s.unk};
        const auto bytes = sfx::encode_record(r);
        out.append(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        offset += std::int32_t(s.samples.size());
    }
    for (const Sound& s : sounds)
        out.append(s.samples);
    return out;
}

// The index for `count` sounds: names s0, s1, ... one a line.
inline QByteArray indexBytes(std::size_t count) {
    QByteArray index;
    for (std::size_t i = 0; i < count; ++i)
        index += "s" + QByteArray::number(qulonglong(i)) + "\n";
    return index;
}

} // namespace soundtest
