#include "Waveform.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <thread>

namespace {

std::int16_t value16(const std::uint8_t* p, int bytes) {
    switch (bytes) {
    case 1:
        return std::int16_t((int(p[0]) - 128) * 256);
    case 2:
        return std::int16_t(std::uint16_t(p[0] | p[1] << 8));
    default: // the top two bytes of a 24 or 32-bit sample
        return std::int16_t(std::uint16_t(p[bytes - 2] | p[bytes - 1] << 8));
    }
}

void widen(Waveform::Peak& into, const Waveform::Peak& p) {
    into.min = std::min(into.min, p.min);
    into.max = std::max(into.max, p.max);
}

constexpr Waveform::Peak kEmpty{std::numeric_limits<std::int16_t>::max(),
                                std::numeric_limits<std::int16_t>::min()};

} // namespace

namespace {

// The peaks of one block's samples as 16-bit values, `ch` channels interleaved, for channel
// counts that divide the lanes: the lanes keep their own least and greatest, and lane k belongs
// to channel k % ch. The compiler makes vector instructions of the lanes' loop.
constexpr int kLanes = 16;

void lanePeaks(const std::int16_t* s, std::size_t n, unsigned ch, Waveform::Peak* peaks) {
    std::int16_t lo[kLanes], hi[kLanes];
    for (int k = 0; k < kLanes; ++k) {
        lo[k] = std::numeric_limits<std::int16_t>::max();
        hi[k] = std::numeric_limits<std::int16_t>::min();
    }
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (int k = 0; k < kLanes; ++k) {
            lo[k] = std::min(lo[k], s[i + k]);
            hi[k] = std::max(hi[k], s[i + k]);
        }
    for (; i < n; ++i) { // the block's last frames, at the sound's end
        const auto k = std::size_t(i % kLanes);
        lo[k] = std::min(lo[k], s[i]);
        hi[k] = std::max(hi[k], s[i]);
    }
    for (int k = 0; k < kLanes; ++k)
        widen(peaks[unsigned(k) % ch], {lo[k], hi[k]});
}

// The finest level's blocks [first, last) of `frames` frames of `ch` channels, each sample
// `Bytes` bytes; `data` holds them from the start of block `first` on.
template <int Bytes>
void finePeaks(const std::uint8_t* data, std::uint64_t frames, unsigned ch, std::uint64_t first,
               std::uint64_t last, Waveform::Peak* out) {
    const std::size_t align = std::size_t(Bytes) * ch;
    const bool lanes = Bytes <= 2 && kLanes % ch == 0;
    std::int16_t block[Waveform::kBlock * kLanes];
    for (std::uint64_t b = first; b < last; ++b) {
        const std::uint64_t begin = b * Waveform::kBlock;
        const std::uint64_t end = std::min(frames, begin + Waveform::kBlock);
        Waveform::Peak* peaks = out + b * ch;
        const std::uint8_t* p = data + (b - first) * Waveform::kBlock * align;
        if (lanes) {
            const std::size_t n = std::size_t(end - begin) * ch;
            if constexpr (Bytes == 2) {
                std::memcpy(block, p, n * 2); // little-endian hosts: the samples as they lie
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    block[i] = std::int16_t((int(p[i]) - 128) * 256);
            }
            lanePeaks(block, n, ch, peaks);
            continue;
        }
        for (unsigned c = 0; c < ch; ++c) {
            std::int16_t lo = peaks[c].min, hi = peaks[c].max;
            const std::uint8_t* q = p + c * Bytes;
            for (std::uint64_t f = begin; f < end; ++f, q += align) {
                const std::int16_t v = value16(q, Bytes);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            peaks[c] = {lo, hi};
        }
    }
}

using FineFn = void (*)(const std::uint8_t*, std::uint64_t, unsigned, std::uint64_t, std::uint64_t,
                        Waveform::Peak*);

// Blocks read and summed a run at a time, so each run's samples are summed while the cache
// still holds them.
constexpr std::uint64_t kRunBlocks = 1024;

} // namespace

std::shared_ptr<const Waveform> Waveform::make(const sfx::WaveFormat& format, QByteArray samples,
                                               const std::atomic<bool>* stop) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(samples.constData());
    const auto bytes = std::uint64_t(samples.size());
    std::shared_ptr<Waveform> w = make(format, bytes, {}, stop, data);
    w->samples_ = std::move(samples);
    return w;
}

std::shared_ptr<const Waveform> Waveform::make(const sfx::WaveFormat& format, std::uint64_t bytes,
                                               const Fill& fill, const std::atomic<bool>* stop) {
    return make(format, bytes, fill, stop, nullptr);
}

// The peaks of `bytes` bytes: from `held` where the samples are in memory, else read by `fill`
// a run at a time into a buffer of each thread's own.
std::shared_ptr<Waveform> Waveform::make(const sfx::WaveFormat& format, std::uint64_t bytes,
                                         const Fill& fill, const std::atomic<bool>* stop,
                                         const std::uint8_t* held) {
    std::shared_ptr<Waveform> w(new Waveform);
    w->format_ = format;
    const int depth = format.bits / 8;
    w->drawable_ = format.format == sfx::kFormatPcm && format.bits % 8 == 0 && depth >= 1 &&
                   depth <= 4 && format.channels > 0 &&
                   format.block_align == format.channels * depth;
    if (!w->drawable_) return w;
    const unsigned ch = format.channels;
    w->frames_ = bytes / format.block_align;
    std::vector<Peak>& fine = w->levels_[0];
    const std::uint64_t blocks = (w->frames_ + kBlock - 1) / kBlock;
    fine.assign(blocks * ch, kEmpty);
    const FineFn sum = depth == 1   ? finePeaks<1>
                       : depth == 2 ? finePeaks<2>
                       : depth == 3 ? finePeaks<3>
                                    : finePeaks<4>;
    const std::uint64_t blockBytes = kBlock * format.block_align;
    const std::uint64_t whole = w->frames_ * format.block_align;
    std::exception_ptr failed[2]; // what each thread's reading threw
    // Blocks [first, last), a run at a time: read (unless held), then summed.
    const auto runs = [&](std::uint64_t first, std::uint64_t last, std::exception_ptr& error) {
        try {
            std::vector<std::uint8_t> buffer(held ? 0 : std::size_t(kRunBlocks * blockBytes));
            for (std::uint64_t b = first; b < last; b += kRunBlocks) {
                if (stop && stop->load()) return;
                const std::uint64_t end = std::min(last, b + kRunBlocks);
                const std::uint64_t from = b * blockBytes;
                const std::uint64_t to = std::min(whole, end * blockBytes);
                const std::uint8_t* run = held ? held + from : buffer.data();
                if (!held) fill(from, std::span(buffer.data(), std::size_t(to - from)));
                sum(run, w->frames_, ch, b, end, fine.data());
            }
        } catch (...) {
            error = std::current_exception();
        }
    };
    // A long sound in two halves at once.
    const std::uint64_t half = blocks / 2;
    if (blocks >= 4 * kRunBlocks && std::thread::hardware_concurrency() > 1) {
        std::thread other([&] { runs(half, blocks, failed[1]); });
        runs(0, half, failed[0]);
        other.join();
    } else {
        runs(0, blocks, failed[0]);
    }
    for (const std::exception_ptr& error : failed)
        if (error) std::rethrow_exception(error);
    if (stop && stop->load()) return w;
    // Each coarser level from the one below.
    for (int k = 1; k < kLevels; ++k) {
        const std::vector<Peak>& below = w->levels_[std::size_t(k - 1)];
        const std::uint64_t belowBlocks = below.size() / ch;
        const std::uint64_t n = (belowBlocks + kStep - 1) / kStep;
        std::vector<Peak>& level = w->levels_[std::size_t(k)];
        level.assign(n * ch, kEmpty);
        for (std::uint64_t b = 0; b < belowBlocks; ++b)
            for (unsigned c = 0; c < ch; ++c)
                widen(level[(b / kStep) * ch + c], below[b * ch + c]);
    }
    return w;
}

std::shared_ptr<const Waveform> Waveform::withSamples(QByteArray samples) const {
    std::shared_ptr<Waveform> w(new Waveform(*this));
    w->samples_ = std::move(samples);
    return w;
}

std::int16_t Waveform::sample(unsigned c, std::uint64_t frame) const {
    const auto* data = reinterpret_cast<const std::uint8_t*>(samples_.constData());
    const int bytes = format_.bits / 8;
    return value16(data + frame * format_.block_align + c * bytes, bytes);
}

Waveform::Peak Waveform::scan(unsigned c, std::uint64_t from, std::uint64_t to) const {
    Peak p = kEmpty;
    for (std::uint64_t f = from; f < to; ++f) {
        const std::int16_t v = sample(c, f);
        p.min = std::min(p.min, v);
        p.max = std::max(p.max, v);
    }
    return p;
}

Waveform::Peak Waveform::range(unsigned c, std::uint64_t from, std::uint64_t to) const {
    to = std::min(to, frames_);
    if (!drawable_ || c >= channels() || from >= to) return {};
    std::uint64_t block = kBlock;
    int level = -1;
    while (level + 1 < kLevels && block * 4 <= to - from) {
        ++level;
        block *= kStep;
    }
    if (level < 0) {
        if (hasSamples()) return scan(c, from, to);
        level = 0; // the samples are not held (yet): the blocks around the range
        block = kBlock * kStep;
    }
    block /= kStep;
    const std::vector<Peak>& peaks = levels_[std::size_t(level)];
    const unsigned ch = channels();
    Peak p = kEmpty;
    for (std::uint64_t b = from / block; b * block < to && (b + 1) * ch <= peaks.size(); ++b)
        widen(p, peaks[b * ch + c]);
    return p.min > p.max ? Peak{} : p;
}

std::size_t Waveform::peakBytes() const {
    std::size_t n = 0;
    for (const auto& level : levels_)
        n += level.capacity() * sizeof(Peak);
    return n;
}
