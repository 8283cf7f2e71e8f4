// The wave format record a sound is played with, and the device format it is played in. Pure
// functions: only the playback (WavePlayback) talks to the sound output.
#pragma once

#include "Record.h"
#include "Wav.h"

#include <cstdint>
#include <optional>

// The format record for playing directory entry `r`: every field as the entry stores it, nothing
// recomputed or checked; the extra size is the low half of `unk`.
sfx::WaveFormat FormatFromRecord(const sfx::RECORD& r);

// How the output device is asked to play a sound: little-endian samples of one of these types,
// interleaved over `channels`, at `rate` frames a second.
struct DeviceFormat {
    enum class Sample { UInt8, Int16, Int32, Float32 };
    Sample sample = Sample::Int16;
    std::uint16_t channels = 0;
    int rate = 0;

    int bytesPerSample() const;
    bool operator==(const DeviceFormat&) const = default;
};

// The device format for a wave format record, or nothing when the record cannot be played:
// tag 1 with 8 (unsigned), 16, 24 or 32 (signed) bits, or tag 3 with 32-bit float; at least one
// channel and a rate; block align = channels * bits / 8 and byte rate = rate * block align, as the
// old wave-output interface demanded. 24-bit samples are played as 32-bit (the playback widens
// them), so their device format is Int32 with the same channels and rate.
std::optional<DeviceFormat> toDeviceFormat(const sfx::WaveFormat& f);
