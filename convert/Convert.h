// Turning any audio file the decoder reads into PCM samples of a given format: channels mixed
// down to mono or mono copied up, the rate changed by libsoxr at its very-high quality, the
// samples written at the target's depth with TPDF dither where bits are lost. Memory holds the
// result and a few fixed blocks, never the whole decoded input.
#pragma once

#include "AudioFile.h"
#include "Loudness.h"
#include "Record.h"
#include "Sfx.h"
#include "Wav.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfx {

// The bounds of what a conversion makes: PCM of 8 (unsigned), 16, 24 or 32 bits, 1 to 8
// channels, and rates from 1000 to 768000 Hz.
inline constexpr std::uint16_t kMaxConvertChannels = 8;
inline constexpr std::uint32_t kMinConvertRate = 1000;
inline constexpr std::uint32_t kMaxConvertRate = 768000;
// A converted sound must fit into an archive beside its header and one entry.
inline constexpr std::uint64_t kMaxConvertedBytes = kMaxArchiveSize - kHeaderSize - kRecordSize;

// A consistent PCM format record: tag 1, block align and byte rate as the canonical wave header
// has them (channels * bits / 8 and rate * block align for the depths a conversion makes), extra
// size `extra`.
WaveFormat pcm_format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                      std::uint16_t extra = 0);

// Throws sfx::Error, beginning with `what`, unless a conversion can make `f` (see the bounds).
void check_target(const WaveFormat& f, const std::string& what);

// "22050 Hz, 1 channel, 16-bit", for messages.
std::string describe_format(const WaveFormat& f);

// Parts of a format given on their own; the rest come from elsewhere.
struct FormatChoice {
    std::optional<std::uint32_t> rate;
    std::optional<std::uint16_t> channels;
    std::optional<std::uint16_t> bits;
};

// The format a sound takes when it replaces entry `r`: the entry's channels, rate and bits, each
// unless `choice` gives it; block align and byte rate worked out again; as extra size the low
// half of the entry's `unk`, which is what the editor plays the entry with. Not checked.
WaveFormat entry_format(const RECORD& r, const FormatChoice& choice = {});

// Where a conversion's sample bytes go, in order.
class SampleSink {
  public:
    virtual ~SampleSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

// Writes the bytes into `file` from `offset` on, a MiB at a time: a conversion of any length
// takes the same memory.
class FileSink : public SampleSink {
  public:
    FileSink(File& file, std::uint64_t offset) : file_(file), at_(offset) {}
    ~FileSink() override = default;
    void write(std::span<const std::uint8_t> bytes) override;
    // Writes what is still held; the bytes then end at end().
    void flush();
    std::uint64_t end() const { return at_ + buffer_.size(); }

  private:
    File& file_;
    std::uint64_t at_;
    std::vector<std::uint8_t> buffer_;
};

struct ConvertResult {
    WaveFormat format;
    std::uint64_t bytes = 0;        // sample bytes given to the sink
    std::uint64_t input_frames = 0; // frames read from the file
    bool exact = false; // the input's samples came through unchanged (no resampler, no dither)
    // What the user should know of a conversion that went through: a file that ended early.
    std::vector<std::string> warnings;
    // The loudness matching, when the conversion was asked to match a sound.
    std::optional<LoudnessMatch> match;
};

// Decodes `path` and converts it to `target` (which check_target must accept; its extra size is
// passed through), handing the bytes to `sink` a block at a time. An input whose integer samples
// need no new rate, no averaging and no fewer bits is carried over exactly. `progress` gets the
// input frames read and the frames the file says it has. An empty input gives no bytes. Throws
// sfx::Error for files that cannot be opened, DecodeError for files the decoder cannot read, and
// sfx::Error for channel layouts that have no mapping or results past kMaxConvertedBytes.
ConvertResult convert_audio(const std::string& path, const WaveFormat& target, SampleSink& sink,
                            const Progress& progress = {});

// The same conversion into memory, for a sound that is played before it is written.
struct Converted : ConvertResult {
    std::vector<std::uint8_t> samples;
};
Converted convert_audio(const std::string& path, const WaveFormat& target,
                        const Progress& progress = {});

// The loudness of `path` converted to `target`, measured before its samples are written at the
// target's depth (so without the dither).
Loudness measure_conversion(const std::string& path, const WaveFormat& target,
                            const Progress& progress = {});

// convert_audio with the gain that makes the result as loud as a sound of loudness `original`
// (see match_loudness), applied before the samples are dithered to the target's depth. The input
// is decoded twice: once to measure it, once to write it; the progress covers both.
ConvertResult convert_matched(const std::string& path, const WaveFormat& target,
                              const Loudness& original, SampleSink& sink,
                              const Progress& progress = {});
// The same into memory; without `original`, convert_audio into memory.
Converted convert_matched(const std::string& path, const WaveFormat& target,
                          const std::optional<Loudness>& original, const Progress& progress = {});

// A sound that replaces another needs samples, as a wave with an empty "data" chunk is refused:
// throws sfx::Error, naming `path` and why nothing came of it, when the conversion made none.
void require_samples(const ConvertResult& result, const std::string& path);

// Whether the decoder reads `path` and finds samples in it (for the hint that a refused wave
// could be converted).
bool can_decode(const std::string& path);

} // namespace sfx
