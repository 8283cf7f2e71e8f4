// The Sound View's peaks: each range of frames gives the least and greatest sample of its
// frames, from the samples for a short range and from the cached levels for a long one.
#include "Waveform.h"
#include "fixtures.h"

#include <gtest/gtest.h>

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
    const struct {
        std::uint16_t channels, bits;
    } formats[] = {{1, 8}, {2, 8}, {1, 16}, {2, 16}};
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
            {0, 1}, {17, 300}, {1000, 1999},                 // from the samples
            {0, 4 * B}, {8 * B, 40 * B},                     // the finest level, whole blocks
            {64 * B, 64 * B + 32 * 8 * B},                   // the next
            {0, frames}, {frames - 3, frames},               // all of it, the odd end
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

TEST(Waveform, EightBitSilenceIsTheMiddleAndOtherFormatsAreNotDrawn) {
    const auto silent = Waveform::make(pcmFormat(1, 8), QByteArray(1000, char(128)));
    EXPECT_EQ(silent->range(0, 0, 1000).min, 0);
    EXPECT_EQ(silent->range(0, 0, 1000).max, 0);
    sfx::WaveFormat adpcm = pcmFormat(1, 4);
    adpcm.format = 2;
    EXPECT_FALSE(Waveform::make(adpcm, QByteArray(100, 0))->drawable());
}

} // namespace
