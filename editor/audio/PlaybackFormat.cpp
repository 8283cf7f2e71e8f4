/*
 * Turns a directory entry into a wave format record and a record into a Qt audio format. canPlay
 * builds on toAudioFormat: the record is judged first, and the output device is asked only about a
 * format that passed.
 */
#include "PlaybackFormat.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <cstdint>
#include <limits>

// An `unk` of 0x00120034 gives an extra size of 0x0034; the upper half is dropped.
sfx::WaveFormat FormatFromRecord(const sfx::RECORD& r) {
    return sfx::WaveFormat{
        .format = r.format,
        .channels = r.monost,
        .rate = static_cast<std::uint32_t>(r.sps),
        .byte_rate = static_cast<std::uint32_t>(r.abps),
        .block_align = r.blocka,
        .bits = r.bitps,
        .extra = static_cast<std::uint16_t>(static_cast<std::uint32_t>(r.unk) & 0xffffu),
    };
}

namespace {

std::optional<QAudioFormat::SampleFormat> sampleFormat(std::uint16_t tag, std::uint16_t bits) {
    if (tag == sfx::kFormatPcm) {
        switch (bits) {
        case 8:
            return QAudioFormat::UInt8;
        case 16:
            return QAudioFormat::Int16;
        case 24: // widened by the playback
        case 32:
            return QAudioFormat::Int32;
        default:
            return std::nullopt;
        }
    }
    if (tag == sfx::kFormatFloat && bits == 32) return QAudioFormat::Float;
    return std::nullopt;
}

} // namespace

std::optional<QAudioFormat> toAudioFormat(const sfx::WaveFormat& f) {
    const auto sample = sampleFormat(f.format, f.bits);
    if (!sample || f.channels == 0 || f.rate == 0) return std::nullopt;
    // Qt takes the rate as an int, and a larger value would not survive the cast below.
    if (f.rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return std::nullopt;
    // The old interface refused records whose sizes disagree; so do we, before the device sees
    // a frame size it would misread.
    if (std::uint32_t{f.block_align} != std::uint32_t{f.channels} * f.bits / 8) return std::nullopt;
    // Multiplied in 64 bits, because a 32-bit product could wrap round and match by chance. 16-bit
    // stereo at 44100 needs a block align of 4 and a byte rate of 176400.
    if (std::uint64_t{f.byte_rate} != std::uint64_t{f.rate} * f.block_align) return std::nullopt;

    QAudioFormat q;
    q.setSampleFormat(*sample);
    q.setChannelCount(f.channels);
    q.setSampleRate(static_cast<int>(f.rate));
    return q;
}

bool canPlay(const sfx::WaveFormat& f, QString* why) {
    // Returns false so that a check can report and leave in one statement; on success `why` is
    // left unwritten.
    auto fail = [why](const char* reason) {
        if (why) *why = QString::fromLatin1(reason);
        return false;
    };
    const auto q = toAudioFormat(f);
    if (!q) return fail("the format record cannot be played");
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return fail("there is no default audio output");
    if (!device.isFormatSupported(*q)) return fail("the default audio output refuses the format");
    return true;
}
