/*
 * Copies an archive entry's fields into a wave format record, and decides whether such a record
 * can be played and as which sample type. The copy refuses nothing; toDeviceFormat does, first by
 * tag and bits through sampleType, then by ranges and sizes.
 */
#include "PlaybackFormat.h"

#include <limits>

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

int DeviceFormat::bytesPerSample() const {
    switch (sample) {
    case Sample::UInt8:
        return 1;
    case Sample::Int16:
        return 2;
    case Sample::Int32:
    case Sample::Float32:
        return 4;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

namespace {

std::optional<DeviceFormat::Sample> sampleType(std::uint16_t tag, std::uint16_t bits) {
    using Sample = DeviceFormat::Sample;
    if (tag == sfx::kFormatPcm) {
        switch (bits) {
        case 8:
            return Sample::UInt8;
        case 16:
            return Sample::Int16;
        case 24: // widened by the playback
        case 32:
            return Sample::Int32;
        default:
            return std::nullopt;
        }
    }
    if (tag == sfx::kFormatFloat && bits == 32) return Sample::Float32;
    return std::nullopt;
}

} // namespace

// Stereo 24-bit at 48000 must come with block align 6 and byte rate 288000, yet the Int32 frames
// of the result take 2 * 4 = 8 bytes.
std::optional<DeviceFormat> toDeviceFormat(const sfx::WaveFormat& f) {
    const auto sample = sampleType(f.format, f.bits);
    if (!sample || f.channels == 0 || f.rate == 0) return std::nullopt;
    if (f.rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return std::nullopt;
    // The old interface refused records whose sizes disagree; so do we, before the device sees
    // a frame size it would misread.
    if (std::uint32_t{f.block_align} != std::uint32_t{f.channels} * f.bits / 8) return std::nullopt;
    // The product is taken in 64 bits: in 32, rate 1073741824 with block align 4 would wrap to 0
    // and match a byte rate of 0.
    if (std::uint64_t{f.byte_rate} != std::uint64_t{f.rate} * f.block_align) return std::nullopt;
    return DeviceFormat{*sample, f.channels, static_cast<int>(f.rate)};
}
