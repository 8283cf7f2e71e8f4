// The wave format record a sound is played with, and what the output device makes of it.
#pragma once

#include "Record.h"
#include "Wav.h"

#include <QAudioFormat>
#include <QString>
#include <optional>

// The format record for playing directory entry `r`: every field as the entry stores it, nothing
// recomputed or checked; the extra size is the low half of `unk`.
sfx::WaveFormat FormatFromRecord(const sfx::RECORD& r);

// The device format for a wave format record, or nothing when the record cannot be played:
// tag 1 with 8 (unsigned), 16, 24 or 32 (signed) bits, or tag 3 with 32-bit float; at least one
// channel and a rate; block align = channels * bits / 8 and byte rate = rate * block align, as the
// old wave-output interface demanded. 24-bit samples are played as 32-bit (the playback widens
// them), so their device format is Int32 with the same channels and rate.
std::optional<QAudioFormat> toAudioFormat(const sfx::WaveFormat& f);

// Whether `f` can be played on the default output device now: toAudioFormat accepts it, there is a
// default output (none without a sound server) and it supports the device format. This is also the
// query the replacement dialog asks before it loads a wave ("Can't play format"). `why`, when
// given, receives a one-line reason on failure (for logs and tests; the window has its own texts).
bool canPlay(const sfx::WaveFormat& f, QString* why = nullptr);
