// What the Sound View draws a sound from: its samples and their peaks, the least and the greatest
// sample of each block of frames per channel, at a few block sizes (as Audacity keeps its
// summaries), so a column of any width is drawn from a handful of peaks and never from every
// sample. Made once on a worker thread and shared read-only afterwards.
#pragma once

#include "Wav.h"

#include <QByteArray>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class Waveform {
  public:
    // The block of the finest level, in frames, and the factor from one level to the next.
    static constexpr std::uint64_t kBlock = 256;
    static constexpr std::uint64_t kStep = 8;
    static constexpr int kLevels = 4;

    // Samples of every depth are kept as 16-bit values (8-bit ones scaled up).
    struct Peak {
        std::int16_t min = 0, max = 0;
    };

    // The peaks of `samples` (PCM of 8, 16, 24 or 32 bits; other formats give a waveform
    // without peaks), which it keeps. Stops early, with what it has, when `stop` becomes true.
    static std::shared_ptr<const Waveform> make(const sfx::WaveFormat& format, QByteArray samples,
                                                const std::atomic<bool>* stop = nullptr);
    // The peaks of `bytes` bytes that `fill` reads (bytes [at, at + into.size()) of the sound
    // into `into`), a run at a time into a small buffer, from two threads at once: the samples
    // are not kept, so the peaks come without the time it takes to hold a long sound in memory
    // (withSamples adds them). What `fill` throws is thrown.
    using Fill = std::function<void(std::uint64_t at, std::span<std::uint8_t> into)>;
    static std::shared_ptr<const Waveform> make(const sfx::WaveFormat& format, std::uint64_t bytes,
                                                const Fill& fill,
                                                const std::atomic<bool>* stop = nullptr);
    // The same peaks with the samples, `frames` frames of them.
    std::shared_ptr<const Waveform> withSamples(QByteArray samples) const;

    const sfx::WaveFormat& format() const { return format_; }
    const QByteArray& samples() const { return samples_; }
    std::uint64_t frames() const { return frames_; }
    unsigned channels() const { return format_.channels; }
    bool drawable() const { return drawable_; }
    double seconds() const { return format_.rate ? double(frames_) / format_.rate : 0; }

    // The least and greatest value of channel `c` over frames [from, to), full scale 32768: from
    // the coarsest level whose blocks are at most a quarter of the range, or from the samples for
    // a short range.
    Peak range(unsigned c, std::uint64_t from, std::uint64_t to) const;
    // Whether the samples are held: without them, a short range is drawn from the finest
    // level's blocks, and sample() cannot be asked.
    bool hasSamples() const {
        return std::uint64_t(samples_.size()) >= frames_ * format_.block_align;
    }
    // One sample of channel `c`, full scale 32768.
    std::int16_t sample(unsigned c, std::uint64_t frame) const;
    // Memory the peaks take.
    std::size_t peakBytes() const;

  private:
    Waveform() = default;
    Waveform(const Waveform&) = default;
    static std::shared_ptr<Waveform> make(const sfx::WaveFormat& format, std::uint64_t bytes,
                                          const Fill& fill, const std::atomic<bool>* stop,
                                          const std::uint8_t* held);
    Peak scan(unsigned c, std::uint64_t from, std::uint64_t to) const;

    sfx::WaveFormat format_{};
    QByteArray samples_;
    std::uint64_t frames_ = 0;
    bool drawable_ = false;
    std::array<std::vector<Peak>, kLevels> levels_; // [block * channels + c]
};
