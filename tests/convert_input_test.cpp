// Inputs that are not what they say they are: cut short, longer than their header claims, of an
// unknown length, empty, in an encoding the decoder misreads or does not read. Every file is made
// in code, with libsndfile's writer or byte by byte.
#include "Convert.h"
#include "Le.h"
#include "SoundHeader.h"
#include "audio_fixtures.h"
#include "fixtures.h"

#include <bit>
#include <optional>
#include <gtest/gtest.h>

using namespace audiofix;
using fixtures::Bytes;
using fixtures::TempDir;

namespace {

const sfx::WaveFormat kMono16 = sfx::pcm_format(1, 44100, 16);

std::size_t frames_of(const sfx::Converted& c) {
    return c.samples.size() / c.format.block_align;
}

double peak(const sfx::Converted& c) {
    const auto v = pcm_values(c.samples, c.format.bits);
    double most = 0;
    for (const double x : v)
        most = std::max(most, std::abs(x));
    return most;
}

// Sets the 36-bit count of samples in a FLAC file's STREAMINFO (right after "fLaC" and the
// block's 4-byte header).
void set_flac_count(const std::string& path, std::uint64_t count) {
    Bytes b = fixtures::read_file(path);
    ASSERT_TRUE(b.size() > 26 && b[0] == 'f' && b[1] == 'L' && b[2] == 'a' && b[3] == 'C');
    b[21] = std::uint8_t((b[21] & 0xf0) | ((count >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        b[std::size_t(22 + i)] = std::uint8_t(count >> (24 - 8 * i));
    fixtures::write_file(path, b);
}

// A W64 file of a "fmt " and a "data" chunk; `data_size` is what the data chunk's header claims
// (its real size when not given).
Bytes w64_file(const Bytes& fmt, Bytes data, std::optional<std::uint64_t> data_size = {}) {
    const auto guid = [](const char* id) {
        Bytes g(id, id + 4);
        const std::uint8_t tail[12] = {0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1,
                                       0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
        fixtures::append_bytes(g, tail, 12);
        return g;
    };
    const auto u64 = [](Bytes& b, std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    };
    while (data.size() % 8)
        data.push_back(0);
    Bytes body = guid("wave");
    for (const auto& [id, bytes] : {std::pair<const char*, const Bytes*>{"fmt ", &fmt},
                                    std::pair<const char*, const Bytes*>{"data", &data}}) {
        const Bytes g = guid(id);
        fixtures::append(body, g);
        const bool claimed = bytes == &data && data_size;
        u64(body, 24 + (claimed ? *data_size : bytes->size()));
        fixtures::append(body, *bytes);
    }
    const std::uint8_t riff[16] = {'r',  'i',  'f',  'f',  0x2e, 0x91, 0xcf, 0x11,
                                   0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
    Bytes file(riff, riff + 16);
    u64(file, 24 + body.size());
    fixtures::append(file, body);
    return file;
}

// A W64 file as ffmpeg writes 32-bit float into one: an extensible "fmt " whose sub-format is
// IEEE float (tag 3), which libsndfile on its own reads as 32-bit integers.
Bytes w64_extensible_float(const std::vector<float>& samples, std::uint32_t rate) {
    Bytes data(samples.size() * 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        sfx::put_u32(&data[i * 4], std::bit_cast<std::uint32_t>(samples[i]));
    return w64_file(fixtures::extensible_fmt(1, rate, 32, 3), std::move(data));
}

// A wave whose "fmt " names an encoding by its tag, with a few bytes of "data".
Bytes wave_with_tag(std::uint16_t tag) {
    return fixtures::riff_wave({fixtures::chunk("fmt ", fixtures::fmt_body(tag, 1, 8000, 4, 0)),
                                fixtures::chunk("data", fixtures::samples(400, 3))});
}

// Float samples read as the integers they are not become a near-square wave at full scale; read
// as floats, they are the sine they were.
TEST(ConvertInput, AnExtensibleFloatW64IsReadAsFloat) {
    TempDir dir;
    const Signal s = sine(44100, 0.5, 1000, 0.25);
    fixtures::write_file(dir / "f.w64", w64_extensible_float(s.samples, 44100));
    const sfx::Converted out = sfx::convert_audio(dir / "f.w64", kMono16);
    EXPECT_EQ(frames_of(out), s.frames());
    EXPECT_NEAR(peak(out), 0.25 * 32768, 40);
    EXPECT_NEAR(frequency(middle(pcm_values(out.samples, 16)), 44100), 1000.0, 0.1);
}

// W64 sizes are 64-bit: a data chunk may claim more frames than any count of bytes can hold once
// converted. The refusal gives the true figure, not what a 64-bit integer made of it.
TEST(ConvertInput, AClaimPastAnyByteCountIsRefusedWithItsTrueFigure) {
    TempDir dir;
    const std::uint64_t claimed = 0xE401000000000298u; // bytes of 8000 Hz stereo 16-bit
    fixtures::write_file(dir / "huge.w64",
                         w64_file(fixtures::fmt_body(1, 2, 8000, 16), fixtures::samples(64, 5),
                                  claimed));
    try {
        (void)sfx::convert_audio(dir / "huge.w64", sfx::pcm_format(1, 22050, 16));
        FAIL() << "converted";
    } catch (const sfx::Error& e) {
        const std::string what = e.what();
        const auto at = what.find("would take ");
        ASSERT_NE(at, std::string::npos) << what;
        const double figure = std::stod(what.substr(at + 11));
        const double expected = double(claimed / 4) * 22050 / 8000 * 2;
        EXPECT_NEAR(figure / expected, 1.0, 1e-9) << what;
    }
}

// A file cut short is converted as far as it goes, and says how far that is. A block codec cut
// inside a block keeps only its whole blocks: the cut one would decode from what is missing.
TEST(ConvertInput, AFileCutShortConvertsWhatIsThereAndSaysSo) {
    struct Case {
        const char* name;
        const char* file;
        int format;
    };
    const std::vector<Case> cases{
        {"Wav", "c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"Aiff", "c.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"Au", "c.au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
        {"W64", "c.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        {"Rf64", "c.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
        {"Flac", "c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"Mp3", "c.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"ImaAdpcm", "c.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
        {"MsAdpcm", "c.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
    };
    const Signal s = sine(44100, 1.0, 1000, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / c.file;
        if (!write_audio(path, c.format, s)) {
            ADD_FAILURE() << "this libsndfile cannot write " << c.name;
            continue;
        }
        const std::uint64_t whole = fixtures::read_file(path).size();
        fixtures::set_size(path, whole * 6 / 10 + 7); // inside a frame or a block
        const sfx::Converted out = sfx::convert_audio(path, kMono16);
        ASSERT_EQ(out.warnings.size(), 1u);
        const std::string& w = out.warnings[0];
        EXPECT_NE(w.find(path + ": the file ends early"), std::string::npos) << w;
        EXPECT_NE(w.find(std::to_string(frames_of(out)) + " of the "), std::string::npos) << w;
        EXPECT_GT(frames_of(out), s.frames() / 3);
        EXPECT_LT(frames_of(out), s.frames() * 7 / 10);
        // No burst from a cut block: the level stays the sine's (lossy codecs a little over).
        EXPECT_LT(peak(out), 0.5 * 32768 * 1.25);
    }
}

// A stream's length as the header gives it is not where reading stops: a FLAC whose STREAMINFO
// count is 0 ("unknown", as a writer to a pipe leaves it) or too small is read to its end, and one
// without any frame is an empty sound.
TEST(ConvertInput, AFlacIsReadToTheEndWhateverItsHeaderCounts) {
    TempDir dir;
    const std::string path = dir / "s.flac";
    const Signal s = sine(44100, 1.0, 440, 0.5);
    struct Case {
        std::uint64_t count;
        std::size_t frames;
    };
    for (const Case& c : {Case{0, s.frames()}, Case{1000, s.frames()}, Case{44100, s.frames()}}) {
        SCOPED_TRACE(c.count);
        ASSERT_TRUE(write_audio(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, s));
        set_flac_count(path, c.count);
        const sfx::Converted out = sfx::convert_audio(path, kMono16);
        EXPECT_EQ(frames_of(out), c.frames);
        EXPECT_TRUE(out.exact);
        EXPECT_TRUE(out.warnings.empty());
    }
    // libsndfile writes nothing at all for no frames: a STREAMINFO of 16-bit mono at 44100 Hz
    // that counts 0 samples, and no frame after it.
    Bytes flac{'f',  'L',  'a',  'C',  0x80, 0x00, 0x00, 0x22, 0x10, 0x00, 0x10, 0x00, 0x00,
               0x00, 0x00, 0x00, 0x00, 0x00, 0x0a, 0xc4, 0x40, 0xf0, 0,    0,    0,    0};
    flac.resize(flac.size() + 16); // the MD5 of nothing is left out
    fixtures::write_file(path, flac);
    const sfx::Converted empty = sfx::convert_audio(path, kMono16);
    EXPECT_TRUE(empty.samples.empty());
    EXPECT_EQ(empty.bytes, 0u);
}

// The encoder's delay and padding, which LAME records in its Info frame, are not kept as silence.
TEST(ConvertInput, AnMp3IsAsLongAsWhatWasEncoded) {
    TempDir dir;
    const std::string path = dir / "s.mp3";
    for (const int rate : {44100, 22050, 48000}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(write_audio(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                sine(rate, 0.5, 440, 0.5)));
        const sfx::Converted out = sfx::convert_audio(path, sfx::pcm_format(1, rate, 16));
        EXPECT_NEAR(double(frames_of(out)) / rate, 0.5, 0.005);
    }
}

// A block codec's odd-sized "data" chunk is followed by its pad byte, which is not the start of
// another block: 4000 frames of GSM 6.10 are 13 blocks of 320, and come back as those 13.
TEST(ConvertInput, ABlockCodecReadsTheBlocksItsHeaderCounts) {
    TempDir dir;
    const std::string path = dir / "gsm.wav";
    ASSERT_TRUE(write_audio(path, SF_FORMAT_WAV | SF_FORMAT_GSM610, sine(8000, 0.5, 440, 0.5)));
    const sfx::Converted out = sfx::convert_audio(path, sfx::pcm_format(1, 8000, 16));
    EXPECT_EQ(frames_of(out), 13u * 320);
    EXPECT_TRUE(out.warnings.empty());
}

// An empty input converts to an empty sound; a sound that replaces another needs a frame, and the
// refusal says why there is none.
TEST(ConvertInput, AnEmptyResultIsRefusedForAReplacementWithItsReason) {
    TempDir dir;
    ASSERT_TRUE(
        write_audio(dir / "empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Signal{48000, 1, {}}));
    ASSERT_TRUE(
        write_audio(dir / "one.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, Signal{48000, 1, {0.5f}}));
    struct Case {
        std::string file;
        std::string why;
    };
    for (const Case& c : {Case{"empty.wav", "there are no samples in it"},
                          Case{"one.wav", "its 1 frame makes no whole frame at 1000 Hz"}}) {
        SCOPED_TRACE(c.file);
        const sfx::Converted out = sfx::convert_audio(dir / c.file, sfx::pcm_format(1, 1000, 8));
        EXPECT_TRUE(out.samples.empty());
        try {
            sfx::require_samples(out, dir / c.file);
            ADD_FAILURE() << "accepted";
        } catch (const sfx::Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      dir / c.file + ": " + c.why + ", and a sound needs at least one");
        }
    }
}

// What the decoder cannot read or would read wrongly is named, not called malformed or missing.
TEST(ConvertInput, RefusalsNameTheEncodingOrWhatIsMissing) {
    TempDir dir;
    struct Case {
        std::string file;
        Bytes bytes;
        std::string text;
    };
    const std::vector<Case> cases{
        {"g726.wav", wave_with_tag(0x0045),
         "its samples are G.726 ADPCM (format tag 0x0045), which the decoder does not read"},
        {"aac.wav", wave_with_tag(0x00ff), "its samples are AAC (format tag 0x00FF)"},
        {"wma.wav", wave_with_tag(0x0161), "its samples are Windows Media Audio"},
        {"odd.wav", wave_with_tag(0x7777), "its samples are in format tag 0x7777"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fixtures::write_file(dir / c.file, c.bytes);
        try {
            sfx::convert_audio(dir / c.file, kMono16);
            ADD_FAILURE() << "converted";
        } catch (const sfx::DecodeError& e) {
            EXPECT_EQ(std::string(e.what()).find(dir / c.file + ": " + c.text), 0u) << e.what();
        }
    }
}

TEST(SoundHeader, GivesTheCountsAndTheEncodingTheFileStates) {
    TempDir dir;
    const Signal s = sine(8000, 0.25, 440, 0.5, {1, 1});
    struct Case {
        const char* file;
        int format;
        sfx::Container container;
        std::optional<std::uint16_t> tag;
    };
    const std::vector<Case> cases{
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, sfx::Container::Wav, 1},
        {"a.w64", SF_FORMAT_W64 | SF_FORMAT_ULAW, sfx::Container::W64, 7},
        {"a.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, sfx::Container::Rf64, std::nullopt},
        {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, sfx::Container::Aiff, std::nullopt},
        {"a.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, sfx::Container::Au, std::nullopt},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, sfx::Container::Flac, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(write_audio(dir / c.file, c.format, s));
        const sfx::File file(dir / c.file, sfx::File::Mode::Read);
        const sfx::SoundHeader h = sfx::read_sound_header(file);
        EXPECT_EQ(h.container, c.container);
        if (c.tag) {
            EXPECT_EQ(h.tag, c.tag);
        }
        if (c.container == sfx::Container::Aiff || c.container == sfx::Container::Flac)
            EXPECT_EQ(h.frames, s.frames());
        else
            EXPECT_EQ(h.data_bytes, h.data_available);
    }
}

} // namespace
