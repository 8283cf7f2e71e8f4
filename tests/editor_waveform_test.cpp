// The Sound View's peaks: each range of frames gives the least and greatest sample of its
// frames, from the samples for a short range and from the cached levels for a long one.
#include "Waveform.h"
#include "fixtures.h"

#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <span>

namespace {

sfx::WaveFormat pcmFormat(std::uint16_t channels, std::uint16_t bits) {
    const auto align = std::uint16_t(channels * bits / 8);
    return {sfx::kFormatPcm, channels, 22050, 22050u * align, align, bits, 0};
}

// The peak of channel c over [from, to), sample by sample.
Waveform::Peak bruteForce(const Waveform& w, unsigned c, std::uint64_t from, std::uint64_t to) {
    Waveform::Peak p{32767, -32768};
    for (std::uint64_t f = from; f < to; ++f) {
        p.min = std::min(p.min, w.sample(c, f));
        p.max = std::max(p.max, w.sample(c, f));
    }
    return p;
}

TEST(Waveform, PeaksAreTheSamplesLeastAndGreatest) {
    const struct { std::uint16_t channels, bits; } formats[] = {{1, 8}, {2, 8}, {1, 16}, {2, 16}};
    const std::uint64_t frames = 300'001; // odd, past the coarsest level's first block
    for (const auto& fmt : formats) {
        SCOPED_TRACE(std::to_string(fmt.channels) + " ch " + std::to_string(fmt.bits) + "-bit");
        const sfx::WaveFormat f = pcmFormat(fmt.channels, fmt.bits);
        const fixtures::Bytes bytes = fixtures::samples(frames * f.block_align, fmt.bits);
        const auto w = Waveform::make(
            f, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        ASSERT_TRUE(w->drawable());
        EXPECT_EQ(w->frames(), frames);
        const std::uint64_t B = Waveform::kBlock;
        const struct {
            std::uint64_t from, to;
        } ranges[] = {
            {0, 1},
            {17, 300},
            {1000, 1999}, // from the samples
            {0, 4 * B},
            {8 * B, 40 * B},               // the finest level, whole blocks
            {64 * B, 64 * B + 32 * 8 * B}, // the next
            {0, frames},
            {frames - 3, frames}, // all of it, the odd end
        };
        for (unsigned c = 0; c < fmt.channels; ++c)
            for (const auto& r : ranges) {
                const Waveform::Peak got = w->range(c, r.from, r.to);
                const Waveform::Peak want = bruteForce(*w, c, r.from, r.to);
                EXPECT_EQ(got.min, want.min) << r.from << ".." << r.to;
                EXPECT_EQ(got.max, want.max) << r.from << ".." << r.to;
            }
        // A range that does not start on a block is drawn from whole blocks: it holds at least
        // the range's own peaks.
        const Waveform::Peak got = w->range(0, 1000, 9000);
        const Waveform::Peak want = bruteForce(*w, 0, 1000, 9000);
        EXPECT_LE(got.min, want.min);
        EXPECT_GE(got.max, want.max);
        EXPECT_LT(w->peakBytes(), bytes.size() / 40); // about 4.6 bytes per 256 samples
    }
}

// Peaks read a run at a time from a source are those of the samples held; without the samples a
// short range is drawn from the blocks around it, and the samples added later are the sound's.
TEST(Waveform, PeaksReadFromASourceAreThoseOfTheSamples) {
    const sfx::WaveFormat f = pcmFormat(2, 16);
    const std::uint64_t frames = 1'234'567; // enough for two threads, and odd
    const fixtures::Bytes bytes = fixtures::samples(frames * 4 + 3, 5); // a broken last frame
    const QByteArray held(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    const auto fromMemory = Waveform::make(f, held);
    std::uint64_t asked = 0;
    std::mutex mutex;
    const auto streamed =
        Waveform::make(f, bytes.size(), [&](std::uint64_t at, std::span<std::uint8_t> into) {
            std::memcpy(into.data(), bytes.data() + at, into.size());
            const std::lock_guard lock(mutex);
            asked += into.size();
        });
    EXPECT_EQ(asked, frames * 4); // every whole frame once
    EXPECT_FALSE(streamed->hasSamples());
    EXPECT_EQ(streamed->frames(), frames);
    for (unsigned c = 0; c < 2; ++c)
        for (const auto& [from, to] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                 {0, frames}, {2048, 2048 * 40}, {512, 4096}}) {
            EXPECT_EQ(streamed->range(c, from, to).min, fromMemory->range(c, from, to).min);
            EXPECT_EQ(streamed->range(c, from, to).max, fromMemory->range(c, from, to).max);
        }
    const Waveform::Peak around = streamed->range(1, 300, 310);
    const Waveform::Peak exact = fromMemory->range(1, 300, 310);
    EXPECT_LE(around.min, exact.min);
    EXPECT_GE(around.max, exact.max);
    const auto full = streamed->withSamples(held);
    EXPECT_TRUE(full->hasSamples());
    EXPECT_EQ(full->range(1, 300, 310).min, exact.min);
    EXPECT_EQ(full->sample(1, 777), fromMemory->sample(1, 777));
}

TEST(Waveform, EightBitSilenceIsTheMiddleAndOtherFormatsAreNotDrawn) {
    const auto silent = Waveform::make(pcmFormat(1, 8), QByteArray(1000, char(128)));
    EXPECT_EQ(silent->range(0, 0, 1000).min, 0);
    EXPECT_EQ(silent->range(0, 0, 1000).max, 0);
    sfx::WaveFormat adpcm = pcmFormat(1, 4);
    adpcm.format = 2;
    EXPECT_FALSE(Waveform::make(adpcm, QByteArray(100, 0))->drawable());
}

} // namespace
