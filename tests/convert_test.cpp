// The conversion of any audio file to a PCM format: inputs written in code with libsndfile in
// every encoding the tests can write, the results measured.
#include "Convert.h"
#include "Quantize.h"
#include "Wav.h"
#include "audio_fixtures.h"
#include "fixtures.h"

#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

using namespace audiofix;
using fixtures::Bytes;
using fixtures::TempDir;

namespace {

struct Encoding {
    const char* name;
    const char* file;
    int format;
};

void PrintTo(const Encoding& e, std::ostream* os) {
    *os << e.name;
}

class EveryEncoding : public testing::TestWithParam<Encoding> {
  protected:
    TempDir dir;
};

// A 1 kHz sine at half scale, 48000 Hz, made into 22050 Hz mono 16-bit.
TEST_P(EveryEncoding, A1kHzSineKeepsItsFrequencyAndLevelAt22050Hz) {
    const Encoding& e = GetParam();
    const std::string path = dir / e.file;
    const Signal in = sine(48000, 2.0, 1000, 0.5, {1, 1});
    if (!write_audio(path, e.format, in)) GTEST_SKIP() << "this libsndfile cannot write " << e.name;

    const sfx::Converted out = sfx::convert_audio(path, sfx::pcm_format(1, 22050, 16));
    EXPECT_EQ(out.format, (sfx::WaveFormat{1, 1, 22050, 44100, 2, 16, 0}));
    EXPECT_FALSE(out.exact);
    // Lossy codecs add some silence at the start; the length stays within a tenth of a second.
    EXPECT_NEAR(double(out.samples.size()) / 2, 2.0 * 22050, 2205);
    const auto v = middle(pcm_values(out.samples, 16));
    EXPECT_NEAR(frequency(v, 22050), 1000.0, 0.1);
    EXPECT_NEAR(db(rms(v) / (0.5 * 32768 / std::sqrt(2.0))), 0.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Convert, EveryEncoding,
    testing::Values(Encoding{"FloatWav", "f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                    Encoding{"Pcm24Wav", "i.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                    Encoding{"Pcm32Wavex", "x.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32},
                    Encoding{"Flac", "s.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                    Encoding{"OggVorbis", "s.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                    Encoding{"Opus", "s.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
                    Encoding{"Mp3", "s.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
                    Encoding{"Aiff", "s.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                    Encoding{"W64", "s.w64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE},
                    Encoding{"Rf64", "s.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
                    Encoding{"ALaw", "a.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW},
                    Encoding{"MuLaw", "u.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW},
                    Encoding{"ImaAdpcm", "ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
                    Encoding{"MsAdpcm", "ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM}),
    [](const auto& info) { return std::string(info.param.name); });

// Stereo whose channels are each other's negative: mixed down to mono they cancel. Without dither
// (24 bits) that is digital silence, resampled or not; at 16 and 8 bits only the dither is left,
// never more than one step either way.
TEST(Convert, OppositeChannelsAverageToSilence) {
    TempDir dir;
    const std::string path = dir / "opposite.wav";
    ASSERT_TRUE(
        write_audio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, sine(48000, 0.5, 440, 0.8, {1, -1})));
    struct Case {
        std::uint32_t rate;
        std::uint16_t bits;
        double centre, most; // the silent value, and how far from it a sample may be
    };
    for (const Case c : {Case{22050, 24, 0, 0}, Case{48000, 24, 0, 0}, Case{22050, 16, 0, 1},
                         Case{48000, 8, 128, 1}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bits");
        const auto out = sfx::convert_audio(path, sfx::pcm_format(1, c.rate, c.bits));
        const auto v = pcm_values(out.samples, c.bits);
        ASSERT_NEAR(double(v.size()), 0.5 * c.rate, 2);
        double worst = 0;
        for (const double x : v)
            worst = std::max(worst, std::abs(x - c.centre));
        EXPECT_LE(worst, c.most);
        EXPECT_NEAR(mean(v), c.centre, 0.05);
    }
}

// 16-bit samples made 8-bit: unsigned, centred on 128, the level kept; mono copied to stereo
// gives the same samples on both channels.
TEST(Convert, SixteenToEightBitsIsUnsignedAroundTheMiddle) {
    TempDir dir;
    const std::string path = dir / "s16.wav";
    ASSERT_TRUE(write_audio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, sine(22050, 1.0, 500, 0.5)));
    const auto out = sfx::convert_audio(path, sfx::pcm_format(2, 22050, 8));
    EXPECT_FALSE(out.exact); // bits are lost, so dithered
    ASSERT_EQ(out.samples.size(), 2u * 22050);
    const auto v = pcm_values(out.samples, 8);
    const auto left = middle(v, 2, 0), right = middle(v, 2, 1);
    ASSERT_EQ(left.size(), right.size());
    for (std::size_t i = 0; i < left.size(); ++i) // the same but for each one's own dither
        ASSERT_LE(std::abs(left[i] - right[i]), 2) << i;
    EXPECT_NEAR(mean(left), 128.0, 0.5);
    EXPECT_NEAR(db(rms(left, 128) / (0.5 * 128 / std::sqrt(2.0))), 0.0, 0.1);
    EXPECT_NEAR(frequency(left, 22050, 128), 500.0, 0.1);
}

// Integer samples that need no new rate, no averaging and no fewer bits come through exactly:
// the same format gives the file's own bytes; more bits or more channels only widen or copy them.
TEST(Convert, IntegerInputThatLosesNothingIsCarriedOverExactly) {
    TempDir dir;
    const Signal s = sine(22050, 0.3, 700, 0.7, {1, -0.5f});
    struct Case {
        const char* file;
        int format;
        sfx::WaveFormat target;
        int bits; // of the input
    };
    const std::vector<Case> cases{
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, sfx::pcm_format(2, 22050, 8), 8},
        {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, sfx::pcm_format(2, 22050, 16), 16},
        {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, sfx::pcm_format(2, 22050, 24), 24},
        {"s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, sfx::pcm_format(2, 22050, 32), 32},
        {"s16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, sfx::pcm_format(2, 22050, 16), 16},
        {"s16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, sfx::pcm_format(2, 22050, 24), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(write_audio(dir / c.file, c.format, s));
        // The reference: the same file written as a plain wave, read by the core's own reader.
        ASSERT_TRUE(
            write_audio(dir / "ref.wav", SF_FORMAT_WAV | (c.format & SF_FORMAT_SUBMASK), s));
        const sfx::File ref(dir / "ref.wav", sfx::File::Mode::Read);
        const sfx::WaveInput in = sfx::read_wave_input(ref);
        Bytes data(in.data_size);
        ref.read_exact_at(in.data_offset, data);
        const auto out = sfx::convert_audio(dir / c.file, c.target);
        EXPECT_TRUE(out.exact);
        if (c.bits == c.target.bits) {
            EXPECT_EQ(out.samples, data);
        } else {
            const auto wide = pcm_values(out.samples, c.target.bits);
            const auto narrow = pcm_values(data, c.bits);
            ASSERT_EQ(wide.size(), narrow.size());
            for (std::size_t i = 0; i < wide.size(); ++i)
                ASSERT_EQ(wide[i], narrow[i] * (1 << (c.target.bits - c.bits))) << i;
        }
    }
    // Mono copied to stereo: every frame twice, the bytes otherwise the file's own.
    ASSERT_TRUE(write_audio(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                            sine(22050, 0.1, 700, 0.7)));
    const auto mono = sfx::convert_audio(dir / "mono.wav", sfx::pcm_format(1, 22050, 16));
    const auto stereo = sfx::convert_audio(dir / "mono.wav", sfx::pcm_format(2, 22050, 16));
    EXPECT_TRUE(stereo.exact);
    ASSERT_EQ(stereo.samples.size(), 2 * mono.samples.size());
    for (std::size_t f = 0; f < mono.samples.size() / 2; ++f)
        for (int c = 0; c < 2; ++c)
            ASSERT_TRUE(std::equal(mono.samples.begin() + std::ptrdiff_t(2 * f),
                                   mono.samples.begin() + std::ptrdiff_t(2 * f + 2),
                                   stereo.samples.begin() + std::ptrdiff_t(4 * f + 2 * c)));
}

// The dither is the same each time, so the preview and the rewrite get the same bytes; the
// progress reaches the end once.
TEST(Convert, TheSameFileConvertsToTheSameBytesAndReportsItsProgress) {
    TempDir dir;
    const std::string path = dir / "f.wav";
    ASSERT_TRUE(write_audio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, sine(44100, 3.0, 300, 0.3)));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    const auto a = sfx::convert_audio(
        path, sfx::pcm_format(1, 11025, 8, 77),
        [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); });
    const auto b = sfx::convert_audio(path, sfx::pcm_format(1, 11025, 8, 77));
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.format.extra, 77); // passed through to the record
    ASSERT_GT(calls.size(), 2u);
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_GE(calls[i].first, calls[i - 1].first);
    EXPECT_EQ(calls.back(), std::make_pair(std::uint64_t(3 * 44100), std::uint64_t(3 * 44100)));
}

TEST(Convert, EntryFormatTakesTheEntrysFieldsUnlessChosenAndComputesTheRest) {
    sfx::RECORD r;
    r.format = 1;
    r.monost = 2;
    r.sps = 11025;
    r.abps = 1;    // inconsistent in the archive:
    r.blocka = 99; // worked out again
    r.bitps = 8;
    r.unk = sfx::kPackerUnk;
    EXPECT_EQ(sfx::entry_format(r), (sfx::WaveFormat{1, 2, 11025, 22050, 2, 8, 24932}));
    r.unk = std::int32_t(0xABCD0012u);
    EXPECT_EQ(sfx::entry_format(r, {22050, std::nullopt, 16}),
              (sfx::WaveFormat{1, 2, 22050, 88200, 4, 16, 0x12}));
}

// What cannot be converted is refused with a message naming the file and the reason.
TEST(Convert, RefusalsNameTheFileAndTheReason) {
    TempDir dir;
    fixtures::write_file(dir / "notes.txt", Bytes(300, 'x'));
    ASSERT_TRUE(write_audio(dir / "three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                            sine(8000, 0.1, 100, 0.5, {1, 1, 1})));
    // 90 s at 1000 Hz is 2.2 GB at 768000 Hz, 8 channels, 32 bits: refused before decoding.
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
#endif
    ASSERT_TRUE(write_audio(dir / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
                            Signal{1000, 1, std::vector<float>(90000)}));
    struct Case {
        std::string file;
        sfx::WaveFormat target;
        std::string text;
        bool decode_error;
    };
    const auto mono16 = sfx::pcm_format(1, 22050, 16);
    const std::vector<Case> cases{
        {"notes.txt", mono16, "not an audio file the decoder can read (", true},
        {"none.wav", mono16, "Cannot open file", false},
#ifndef _WIN32
        {"fifo.wav", mono16, "not a regular file", false},
#endif
        {"three.wav", sfx::pcm_format(2, 8000, 16), "it has 3 channels", false},
        {"three.wav", sfx::pcm_format(1, 8000, 12), "12-bit", false},
        {"three.wav", sfx::pcm_format(9, 8000, 16), "9 channels", false},
        {"three.wav", sfx::pcm_format(1, 999, 16), "999 Hz", false},
        {"long.wav", sfx::pcm_format(8, 768000, 32), "past the", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.target.bits));
        try {
            sfx::convert_audio(dir / c.file, c.target);
            ADD_FAILURE() << "converted";
        } catch (const sfx::Error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.file), std::string::npos) << what;
            EXPECT_NE(what.find(c.text), std::string::npos) << what;
            EXPECT_EQ(dynamic_cast<const sfx::DecodeError*>(&e) != nullptr, c.decode_error) << what;
        }
    }
    EXPECT_FALSE(sfx::can_decode(dir / "notes.txt"));
    EXPECT_TRUE(sfx::can_decode(dir / "three.wav"));
}

// The rounding: full scale is clipped, not-a-number is silence, the dither moves a value by less
// than one step either way and averages out.
TEST(Quantize, ClipsAtFullScaleSilencesNotANumberAndDithersWithinOneStep) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> in{1.5f, -1.5f, 0.0f, 0.25f, nan, inf, -inf};
    std::vector<std::uint8_t> out(in.size() * 2);
    sfx::quantize(in, 16, nullptr, out.data());
    EXPECT_EQ(pcm_values(out, 16), (std::vector<double>{32767, -32768, 0, 8192, 0, 32767, -32768}));
    std::vector<std::uint8_t> u8(in.size());
    sfx::quantize(in, 8, nullptr, u8.data());
    EXPECT_EQ(u8, (std::vector<std::uint8_t>{255, 0, 128, 160, 128, 255, 0}));
    std::vector<float> finite = in;
    sfx::make_finite(finite);
    EXPECT_EQ(finite, (std::vector<float>{1.5f, -1.5f, 0.0f, 0.25f, 0.0f, 1.0f, -1.0f}));

    sfx::Tpdf tpdf;
    const std::vector<float> level(100000, 100.25f / 32768);
    std::vector<std::uint8_t> dithered(level.size() * 2);
    sfx::quantize(level, 16, &tpdf, dithered.data());
    const auto v = pcm_values(dithered, 16);
    EXPECT_EQ(*std::min_element(v.begin(), v.end()), 99);
    EXPECT_EQ(*std::max_element(v.begin(), v.end()), 101);
    EXPECT_NEAR(mean(v), 100.25, 0.01);
}

} // namespace
