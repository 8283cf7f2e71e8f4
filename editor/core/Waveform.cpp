#include "Waveform.h"

#include <algorithm>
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

// The finest level's blocks [first, last) of `frames` frames of `ch` channels, each sample
// `Bytes` bytes; checks `stop` now and then.
template <int Bytes>
void finePeaks(const std::uint8_t* data, std::uint64_t frames, unsigned ch, std::uint64_t first,
               std::uint64_t last, Waveform::Peak* out, const std::atomic<bool>* stop) {
    const std::size_t align = std::size_t(Bytes) * ch;
    for (std::uint64_t b = first; b < last; ++b) {
        if (stop && (b & 255) == 0 && stop->load()) return;
        const std::uint64_t end = std::min(frames, (b + 1) * Waveform::kBlock);
        Waveform::Peak* peaks = out + b * ch;
        for (unsigned c = 0; c < ch; ++c) {
            std::int16_t lo = peaks[c].min, hi = peaks[c].max;
            const std::uint8_t* p = data + b * Waveform::kBlock * align + c * Bytes;
            for (std::uint64_t f = b * Waveform::kBlock; f < end; ++f, p += align) {
                const std::int16_t v = value16(p, Bytes);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            peaks[c] = {lo, hi};
        }
    }
}

using FineFn = void (*)(const std::uint8_t*, std::uint64_t, unsigned, std::uint64_t,
                        std::uint64_t, Waveform::Peak*, const std::atomic<bool>*);

} // namespace

std::shared_ptr<const Waveform> Waveform::make(const sfx::WaveFormat& format, QByteArray samples,
                                               const std::atomic<bool>* stop) {
    std::shared_ptr<Waveform> w(new Waveform);
    w->format_ = format;
    w->samples_ = std::move(samples);
    const int bytes = format.bits / 8;
    w->drawable_ = format.format == sfx::kFormatPcm && format.bits % 8 == 0 && bytes >= 1 &&
                   bytes <= 4 && format.channels > 0 &&
                   format.block_align == format.channels * bytes;
    if (!w->drawable_) return w;
    const unsigned ch = format.channels;
    w->frames_ = std::uint64_t(w->samples_.size()) / format.block_align;
    const auto* data = reinterpret_cast<const std::uint8_t*>(w->samples_.constData());
    // The finest level from the samples; a long sound in two halves at once.
    std::vector<Peak>& fine = w->levels_[0];
    const std::uint64_t blocks = (w->frames_ + kBlock - 1) / kBlock;
    fine.assign(blocks * ch, kEmpty);
    const FineFn run = bytes == 1   ? finePeaks<1>
                       : bytes == 2 ? finePeaks<2>
                       : bytes == 3 ? finePeaks<3>
                                    : finePeaks<4>;
    const std::uint64_t half = blocks / 2;
    if (blocks >= 4096 && std::thread::hardware_concurrency() > 1) {
        std::thread other(run, data, w->frames_, ch, half, blocks, fine.data(), stop);
        run(data, w->frames_, ch, 0, half, fine.data(), stop);
        other.join();
    } else {
        run(data, w->frames_, ch, 0, blocks, fine.data(), stop);
    }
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
    if (level < 0) return scan(c, from, to);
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
