// Loudness as a replacement is matched to the sound it replaces: tones and noise made in code,
// measured, matched and measured again.
#include "Convert.h"
#include "Loudness.h"
#include "audio_fixtures.h"
#include "fixtures.h"

#include <gtest/gtest.h>
#include <random>

using namespace audiofix;
using fixtures::Bytes;
using fixtures::TempDir;

namespace {

// White noise at `amplitude` (uniform in +-amplitude), the same each time.
Signal noise(int rate, double seconds, double amplitude, int channels = 1) {
    Signal s{rate, channels, {}};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(float(-amplitude), float(amplitude));
    s.samples.resize(std::size_t(rate * seconds) * std::size_t(channels));
    for (float& x : s.samples)
        x = u(random);
    return s;
}

// `s` as PCM bytes of `format`, as an archive would hold it.
Bytes pcm_of(const Signal& s, const sfx::WaveFormat& format) {
    TempDir dir;
    EXPECT_TRUE(write_audio(dir / "s.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, s));
    return sfx::convert_audio(dir / "s.wav", format).samples;
}

double db_of(double ratio) {
    return 20 * std::log10(ratio);
}

// A sine's loudness follows its level, and a 1 kHz sine at full scale in mono reads about -3
// LUFS (K-weighting adds a little at 1 kHz); the peak is the sine's amplitude.
TEST(Loudness, FollowsTheLevelAndGivesThePeak) {
    const sfx::WaveFormat f = sfx::pcm_format(1, 48000, 24);
    const sfx::Loudness full = sfx::measure_pcm(pcm_of(sine(48000, 1.0, 1000, 1.0), f), f);
    const sfx::Loudness tenth = sfx::measure_pcm(pcm_of(sine(48000, 1.0, 1000, 0.1), f), f);
    EXPECT_NEAR(full.lufs, -3.0, 0.2);
    EXPECT_NEAR(full.lufs - tenth.lufs, 20.0, 0.05);
    EXPECT_NEAR(tenth.peak_dbfs(), -20.0, 0.05);
    const sfx::Loudness quiet = sfx::measure_pcm(Bytes(48000 * 3, 0), f);
    EXPECT_TRUE(quiet.silent());
}

// A burst within a longer sound counts at its own loudness: the loudest 400 ms, not the average.
// A sound shorter than 400 ms is one window of its own length, so its loudness does not depend
// on how short it is.
TEST(Loudness, IsTheLoudestWindowAndAShortSoundIsItsOwnWindow) {
    const sfx::WaveFormat f = sfx::pcm_format(1, 22050, 16);
    Signal burst = sine(22050, 3.0, 500, 0.01);
    const Signal loud = sine(22050, 0.5, 500, 0.5);
    std::copy(loud.samples.begin(), loud.samples.end(), burst.samples.begin() + 22050);
    const double steady = sfx::measure_pcm(pcm_of(loud, f), f).lufs;
    EXPECT_NEAR(sfx::measure_pcm(pcm_of(burst, f), f).lufs, steady, 0.3);
    for (const double seconds : {0.3, 0.1, 0.02}) {
        SCOPED_TRACE(seconds);
        EXPECT_NEAR(sfx::measure_pcm(pcm_of(sine(22050, seconds, 500, 0.5), f), f).lufs, steady,
                    0.3);
    }
}

// After matching, the replacement is as loud as the original (measured the same way, within 0.5
// LU), whatever its own level, length, channels or the target's depth; where that would clip,
// the gain is the largest that does not, and the peak is at full scale.
TEST(Loudness, AMatchedReplacementIsAsLoudAsTheOriginal) {
    struct Case {
        const char* what;
        Signal original;
        Signal replacement;
        sfx::WaveFormat format;
        bool limited;
    };
    const auto mono16 = sfx::pcm_format(1, 22050, 16);
    const std::vector<Case> cases{
        {"20 dB quieter", noise(22050, 1.0, 0.3), noise(44100, 1.0, 0.03), mono16, false},
        {"12 dB louder", sine(22050, 1.0, 440, 0.2), sine(48000, 1.0, 440, 0.8), mono16, false},
        {"the same", sine(22050, 1.0, 440, 0.2), sine(22050, 1.0, 440, 0.2), mono16, false},
        {"shorter than 400 ms", noise(22050, 1.0, 0.2), sine(48000, 0.15, 880, 0.02), mono16,
         false},
        {"longer than the original", noise(22050, 0.3, 0.2), noise(48000, 4.0, 0.05), mono16,
         false},
        {"stereo into mono", sine(22050, 1.0, 440, 0.3), sine(44100, 1.0, 440, 0.05, {1, 0.5}),
         mono16, false},
        {"8-bit", noise(11025, 1.0, 0.4), sine(44100, 1.0, 300, 0.05), sfx::pcm_format(1, 11025, 8),
         false},
        {"clipped", noise(22050, 1.0, 0.9), sine(22050, 1.0, 440, 0.1, {1}), mono16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(write_audio(dir / "r.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.replacement));
        const sfx::Loudness original = sfx::measure_pcm(pcm_of(c.original, c.format), c.format);
        const sfx::Converted out = sfx::convert_matched(dir / "r.wav", c.format, original);
        ASSERT_TRUE(out.match);
        EXPECT_EQ(out.match->limited, c.limited);
        const sfx::Loudness result = sfx::measure_pcm(out.samples, c.format);
        if (c.limited) {
            EXPECT_NEAR(result.peak_dbfs(), 0.0, 0.1);
            EXPECT_NEAR(out.match->gain_db, -db_of(out.match->replacement.peak), 1e-9);
            EXPECT_LT(out.match->gain_db, out.match->wanted_db);
        } else {
            EXPECT_NEAR(result.lufs, original.lufs, 0.5);
        }
    }
}

// Silence on either side gets no gain: the samples are those of the plain conversion.
TEST(Loudness, SilenceGetsNoGain) {
    TempDir dir;
    const auto f = sfx::pcm_format(1, 22050, 16);
    ASSERT_TRUE(write_audio(dir / "quiet.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                            Signal{22050, 1, std::vector<float>(22050)}));
    ASSERT_TRUE(
        write_audio(dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, sine(44100, 0.5, 440, 0.3)));
    const sfx::Loudness loud = sfx::measure_pcm(pcm_of(noise(22050, 1, 0.5), f), f);
    struct Case {
        std::string file;
        sfx::Loudness original;
        std::string said;
    };
    for (const Case& c : {Case{"quiet.wav", loud, "the replacement is silent"},
                          Case{"tone.wav", sfx::Loudness{}, "sound 3 is silent"}}) {
        SCOPED_TRACE(c.file);
        const sfx::Converted out = sfx::convert_matched(dir / c.file, f, c.original);
        ASSERT_TRUE(out.match);
        EXPECT_TRUE(out.match->silent());
        EXPECT_EQ(out.match->gain_db, 0.0);
        EXPECT_EQ(sfx::describe_match(*out.match, "sound 3"),
                  "not made louder or quieter: " + c.said);
        EXPECT_EQ(out.samples, sfx::convert_audio(dir / c.file, f).samples);
    }
}

// Where no gain is applied (silence on either side, a match of 0.0 dB) the samples are exactly
// those of the plain conversion, and digital silence stays digital silence; where a gain is
// applied only the samples it changed are dithered, so a silent stretch inside a sound stays zero.
TEST(Loudness, WhatTheGainDoesNotChangeStaysAsItWas) {
    TempDir dir;
    const auto f = sfx::pcm_format(1, 22050, 16);
    const auto zeros = [](const Bytes& b) {
        return std::count(b.begin(), b.end(), std::uint8_t(0)) == std::ptrdiff_t(b.size());
    };
    // A tone with 1,500 samples of digital silence before it.
    Signal gap = sine(22050, 0.3, 440, 0.2);
    gap.samples.insert(gap.samples.begin(), 1500, 0.0f);
    ASSERT_TRUE(write_audio(dir / "gap.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, gap));
    ASSERT_TRUE(write_audio(dir / "mute16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                            Signal{22050, 1, std::vector<float>(1500)}));
    ASSERT_TRUE(write_audio(dir / "mute44k.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                            Signal{44100, 1, std::vector<float>(3000)}));
    ASSERT_TRUE(write_audio(dir / "tone16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                            sine(22050, 0.3, 440, 0.2)));
    const sfx::Loudness loud = sfx::measure_pcm(pcm_of(noise(22050, 1, 0.5), f), f);
    const sfx::Loudness tone = sfx::measure_conversion(dir / "tone16.wav", f);

    struct Case {
        const char* what;
        std::string file;
        sfx::Loudness original;
        bool silent_out; // every sample zero
    };
    const std::vector<Case> unchanged{
        {"a silent replacement", "mute16.wav", loud, true},
        {"a silent replacement at another rate", "mute44k.wav", loud, true},
        {"a replacement of a silent sound", "tone16.wav", sfx::Loudness{}, false},
        {"a match of 0 dB", "tone16.wav", tone, false},
        {"a match that shows as 0.0 dB", "tone16.wav", sfx::Loudness{tone.lufs + 0.04, tone.peak},
         false},
        {"a match that shows as -0.0 dB", "tone16.wav", sfx::Loudness{tone.lufs - 0.04, tone.peak},
         false},
    };
    for (const Case& c : unchanged) {
        SCOPED_TRACE(c.what);
        const sfx::Converted out = sfx::convert_matched(dir / c.file, f, c.original);
        ASSERT_TRUE(out.match);
        EXPECT_EQ(out.match->gain_db, 0.0);
        const sfx::Converted plain = sfx::convert_audio(dir / c.file, f);
        EXPECT_EQ(out.samples, plain.samples);
        EXPECT_EQ(out.exact, plain.exact);
        EXPECT_EQ(zeros(out.samples), c.silent_out);
    }
    EXPECT_TRUE(sfx::convert_audio(dir / "tone16.wav", f).exact); // the file's own samples
    EXPECT_EQ(sfx::describe_match(sfx::match_loudness(tone, tone), "sound 3"),
              "as loud as sound 3 already: not made louder or quieter");

    // Louder: the silent start stays zero, the tone comes up by the gain.
    const sfx::Converted louder =
        sfx::convert_matched(dir / "gap.wav", f, sfx::Loudness{tone.lufs + 6, tone.peak});
    ASSERT_TRUE(louder.match);
    EXPECT_GT(louder.match->gain_db, 5.0);
    const auto v = pcm_values(louder.samples, 16);
    ASSERT_EQ(v.size(), gap.samples.size());
    EXPECT_EQ(std::count(v.begin(), v.begin() + 1500, 0.0), 1500);
    EXPECT_NEAR(db(rms(std::vector<double>(v.begin() + 1500, v.end()))),
                db(0.2 / std::sqrt(2) * 32768) + louder.match->gain_db, 0.1);
}

// Without matching, a conversion gives the bytes it gave before matching was there: FNV-1a of
// the results of the same inputs, taken from the conversion as it was.
TEST(Loudness, WithoutMatchingTheBytesAreThoseOfBefore) {
    TempDir dir;
    ASSERT_TRUE(write_audio(dir / "s.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                            sine(48000, 0.5, 1000, 0.5, {1, -0.5})));
    const auto fnv = [](const std::vector<std::uint8_t>& bytes) {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const std::uint8_t b : bytes)
            h = (h ^ b) * 0x100000001b3ull;
        return h;
    };
    struct Case {
        sfx::WaveFormat format;
        std::uint64_t fnv;
    };
    for (const Case& c : {Case{sfx::pcm_format(1, 22050, 16), 15861633347468658029ull},
                          Case{sfx::pcm_format(2, 11025, 8), 11360659501149739904ull},
                          Case{sfx::pcm_format(2, 48000, 24), 8306573335943284085ull}}) {
        SCOPED_TRACE(sfx::describe_format(c.format));
        EXPECT_EQ(fnv(sfx::convert_audio(dir / "s.wav", c.format).samples), c.fnv);
    }
}

TEST(Loudness, TheMatchIsDescribedWithItsGain) {
    sfx::LoudnessMatch m = sfx::match_loudness({-20, 0.1}, {-27.5, 0.1});
    EXPECT_EQ(sfx::describe_match(m, "sound 3"), "louder by 7.5 dB to match sound 3");
    m = sfx::match_loudness({-20, 0.1}, {-16, 0.5});
    EXPECT_EQ(sfx::describe_match(m, "sound 3"), "quieter by 4.0 dB to match sound 3");
    m = sfx::match_loudness({-10, 0.9}, {-22, 0.5});
    EXPECT_TRUE(m.limited);
    EXPECT_EQ(sfx::describe_match(m, "sound 3"),
              "louder by 6.0 dB to match sound 3 (held down from 12.0 dB so as not to clip)");
}

} // namespace
