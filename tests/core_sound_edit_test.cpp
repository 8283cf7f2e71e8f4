// The edits of a new sound, sample by sample: every case is computed again here, frame by frame
// from the rule (trim, then gain x fade-in x fade-out, then the fit), and compared byte for byte.
#include "Error.h"
#include "SoundEdit.h"
#include "edit_fixture.h"
#include "fixtures.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using fixtures::Bytes;

// The block align assumes depths that are whole bytes; 2 channels of 16 bits at 1000 Hz give an
// align of 4 and a byte rate of 4000.
sfx::WaveFormat pcm(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate) {
    const std::uint16_t align = std::uint16_t(channels * bits / 8);
    return {sfx::kFormatPcm, channels, rate, rate * align, align, bits, 0};
}

// The edit computed from its description, independently of the editor's code: samples as
// centred integers, one factor per frame, rounding half away from zero, clipping.
Bytes expected(const Bytes& in, const sfx::WaveFormat& f, const sfx::SoundEdit& e,
               std::optional<std::uint64_t> original) {
    const int bytes = f.bits / 8;
    const long frames = long(in.size() / f.block_align);
    // Times go to the nearest frame, so a product a hair under 13, as 0.013 x 1000 may come out in
    // floating point, still means frame 13.
    const auto at = [&](double s) { return long(std::llround(s * f.rate)); };
    const long start = std::min(at(e.trim_start), frames);
    const long end = e.trim_end ? std::min(at(*e.trim_end), frames) : frames;
    const long kept = end - start;
    // Each fade is held to the kept frames before its slope is taken: a 1 s fade on 101 frames
    // ramps over 101, not 1000.
    const long fin = std::min(at(e.fade_in), kept), fout = std::min(at(e.fade_out), kept);
    // The original's length is dereferenced only for a fit, so every fit case in the table must
    // carry one.
    const long length = e.fit ? long(*original) : kept;
    // Only a fit that cuts gets this extra fade, and it is never longer than what remains: a cut
    // to 4 frames fades over at most 4.
    const long fitFade = e.fit && kept > length ? std::min(at(sfx::kFitFadeSeconds), length) : 0;
    const double gain = std::pow(10.0, e.gain_db / 20.0);
    Bytes out;
    for (long p = 0; p < length; ++p) {
        double factor = gain;
        // The ramp starts at exactly 0 and would reach 1 at frame fin: with 20 frames, frame 10
        // gets 0.5. Without a fade fin is 0, and the test also avoids dividing by it.
        factor *= p < fin ? double(p) / double(fin) : 1.0;
        // The fade-out counts back from the end of the kept sound, not of the fitted one, so a fit
        // that cuts may remove it and leave the ending to the fit's own fade.
        const long fromEnd = kept - 1 - p;
        factor *= fromEnd < fout ? double(fromEnd) / double(fout) : 1.0;
        if (fitFade) {
            const long r = length - 1 - p;
            factor *= r < fitFade ? double(r) / double(fitFade) : 1.0;
        }
        for (int c = 0; c < f.channels; ++c) {
            long v = 0;
            // Frames past the kept sound stay at the centred 0. Their factor has no meaning, since
            // fromEnd is negative there, and must not be used.
            if (p < kept) {
                const std::size_t i = std::size_t((start + p) * f.block_align + c * bytes);
                // 8-bit samples are unsigned around 128, 16-bit ones signed with the low byte
                // first; both are centred on 0 so that one factor scales them alike.
                v = bytes == 1 ? long(in[i]) - 128 : long(std::int16_t(in[i] | in[i + 1] << 8));
                v = long(std::round(double(v) * factor));
            }
            if (bytes == 1) {
                // Clipping comes before the shift back to unsigned: 200 is 72 above the centre, 12
                // dB makes that about 287, which is held to 127 and stored as 255.
                out.push_back(std::uint8_t(std::clamp(v, -128L, 127L) + 128));
            } else {
                const auto s = std::uint16_t(std::clamp(v, -32768L, 32767L));
                out.push_back(std::uint8_t(s));
                out.push_back(std::uint8_t(s >> 8));
            }
        }
    }
    return out;
}

struct EditCase {
    const char* what;
    sfx::SoundEdit edit;
    std::optional<std::uint64_t> original; // frames of the sound replaced
};

// Rate 1000 Hz, so times read as frames: 0.013 s is 13 frames. The sounds have 101 frames.
const EditCase kCases[] = {
    {"nothing", {}, {}},
    {"trim start", Edit().trim(0.013), {}},
    {"trim both", Edit().trim(0.007, 0.064), {}},
    {"trim end past the sound", Edit().trim(0, 5.0), {}},
    {"fade in", Edit().fadeIn(0.02), {}},
    {"fade out", Edit().fadeOut(0.033), {}},
    {"fades longer than the sound", Edit().fadeIn(1.0).fadeOut(1.0), {}},
    {"gain up clips", Edit().gain(12), {}},
    {"gain down", Edit().gain(-7.5), {}},
    {"trim, fades and gain", Edit().trim(0.01, 0.09).fadeIn(0.005).fadeOut(0.011).gain(3), {}},
    {"fit pads", Edit().fit(), 150},
    {"fit cuts with a fade", Edit().fit(), 60},
    {"fit cuts shorter than its fade", Edit().fit(), 4},
    {"fit after a trim", Edit().trim(0.02).fadeIn(0.01).fit(), 81},
    {"fit equal", Edit().gain(-1).fit(), 101},
};

struct Format {
    std::uint16_t channels, bits;
};
const Format kFormats[] = {{1, 8}, {2, 8}, {1, 16}, {2, 16}};

// The fifteen edits run on each of the four formats. The length passed to the generator is in
// bytes, so it grows with the block align to keep 101 frames.
TEST(SoundEdit, MatchesTheRuleSampleForSample) {
    for (const Format& fmt : kFormats) {
        const sfx::WaveFormat f = pcm(fmt.channels, fmt.bits, 1000);
        const Bytes in = fixtures::samples(101 * f.block_align, 7 + fmt.bits + fmt.channels);
        for (const EditCase& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(fmt.channels) + " ch " +
                         std::to_string(fmt.bits) + "-bit");
            const Bytes got = sfx::apply_edit(in, f, c.edit, c.original, "sound");
            EXPECT_EQ(got, expected(in, f, c.edit, c.original));
        }
    }
}

// Silence at 8 bits is 128, which centres to 0, so neither the fade nor 20 dB of gain may move it.
TEST(SoundEdit, NoEditKeepsTheBytesAndSilenceStaysSilent) {
    const sfx::WaveFormat f = pcm(2, 16, 22050);
    const Bytes in = fixtures::samples(4 * 333, 3);
    EXPECT_EQ(sfx::apply_edit(in, f, {}, {}, "s"), in);
    const Bytes silence8(77, 128);
    EXPECT_EQ(sfx::apply_edit(silence8, pcm(1, 8, 8000), Edit().fadeIn(0.004).gain(20), {}, "s"),
              silence8);
}

// One frame fitted to 3 gains two 8-bit samples of 128; one stereo 16-bit frame fitted to 2 gains
// four zero bytes.
TEST(SoundEdit, PadsWithTheDepthsSilence) {
    const Bytes one8 = {200};
    const Bytes got8 = sfx::apply_edit(one8, pcm(1, 8, 8000), Edit().fit(), 3, "s");
    EXPECT_EQ(got8, (Bytes{200, 128, 128}));
    const Bytes one16 = {1, 2, 3, 4};
    EXPECT_EQ(sfx::apply_edit(one16, pcm(2, 16, 8000), Edit().fit(), 2, "s"),
              (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
}

// The 20 bytes are 10 frames, or 0.01 s, so a trim from 0.5 s starts past the end. Each message
// must open with the label passed in.
TEST(SoundEdit, RefusesWhatCannotBeMade) {
    const sfx::WaveFormat f = pcm(1, 16, 1000);
    const Bytes in = fixtures::samples(20, 1);
    const struct {
        sfx::SoundEdit edit;
        std::optional<std::uint64_t> original;
        const char* says;
    } cases[] = {
        {Edit().trim(0.5), {}, "sound 4: the trim keeps no sound"},
        {Edit().trim(0.004, 0.004), {}, "sound 4: the trim keeps no sound"},
        {Edit().fadeIn(-1), {}, "sound 4: the fade in must be a time of 0 seconds or more"},
        {Edit().fit(), {}, "sound 4: a fit needs the original's length"},
        {Edit().fit(), 0, "sound 4: the original has no sound to fit to"},
    };
    for (const auto& c : cases) {
        try {
            sfx::apply_edit(in, f, c.edit, c.original, "sound 4");
            // A case that does not throw is recorded without leaving the loop, so the remaining
            // ones are still tried.
            ADD_FAILURE() << c.says;
        } catch (const sfx::Error& e) {
            EXPECT_STREQ(e.what(), c.says);
        }
    }
    EXPECT_THROW(sfx::apply_edit(in, {3, 1, 1000, 4000, 4, 32, 0}, Edit().gain(1), {}, "s"),
                 sfx::Error);
}

TEST(SoundEdit, ReadsTrimRanges) {
    const struct {
        const char* text;
        std::optional<sfx::TrimRange> range;
    } cases[] = {
        {"0.5:2", sfx::TrimRange{0.5, 2.0}},
        {"1:", sfx::TrimRange{1.0, {}}},
        {":0.25", sfx::TrimRange{0, 0.25}},
        {":", sfx::TrimRange{0, {}}},
        {"2", std::nullopt},
        {"a:1", std::nullopt},
        {"-1:2", std::nullopt},
        {"1:2:3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = sfx::parse_trim(c.text);
        // A mismatch must end the test here, because the lines below dereference both optionals.
        ASSERT_EQ(got.has_value(), c.range.has_value());
        if (!got) continue;
        EXPECT_EQ(got->start, c.range->start);
        EXPECT_EQ(got->end, c.range->end);
    }
}

} // namespace
