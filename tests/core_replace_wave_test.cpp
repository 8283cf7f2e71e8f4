/*
 * Loads wave files as replacements for single sounds and checks the format, the samples and the
 * error text that come out. The fixtures build waves chunk by chunk, and with_u32 then spoils
 * single size fields to imitate streamed or miscounted files. Those that should load are also read
 * with read_wave_input, which must find the same amount of data. Files that cannot be used must
 * end in a WaveLoadError carrying a fixed text and the path.
 */
#include "File.h"
#include "Wav.h"
#include "fixtures.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// 16 bytes are a whole number of frames in the formats that load here: 16 frames of mono 8-bit, 8
// of mono 16-bit or 4 of stereo 16-bit.
const Bytes kData = samples(16, 5);

// Works on its own copy, so one canonical wave can serve many cases. In the 44-byte canonical
// header the RIFF size is at 4 and the data size at 40. All four bytes from at on must exist.
Bytes with_u32(Bytes b, std::size_t at, std::uint32_t v) {
    sfx::put_u32(&b[at], v);
    return b;
}

} // namespace

TEST(ReplaceWave, AStereo16BitFileWithA16ByteFmtKeepsTheEarlierExtraSize) {
    TempDir dir;
    write_file(dir / "s.wav", canonical_wave(kData, 2, 22050, 16));
    // The sevens must all be replaced by the file's values, 22050 * 4 = 88200 bytes per second
    // among them. Just the extra size of 1234 may survive, as a 16-byte fmt chunk has none.
    const sfx::WaveFormat previous{7, 7, 7, 7, 7, 7, 1234};
    const auto w = sfx::load_replace_wave(dir / "s.wav", previous);
    EXPECT_EQ(w.format, (sfx::WaveFormat{1, 2, 22050, 88200, 4, 16, 1234}));
    EXPECT_FALSE(w.has_extra);
    EXPECT_EQ(w.samples, kData);
}

TEST(ReplaceWave, An18ByteFmtBringsItsExtraSizeAndExtensiblePcmBecomesTagOne) {
    TempDir dir;
    write_file(dir / "a.wav",
               riff_wave({chunk("fmt ", fmt_body(1, 1, 8000, 8, 0)), chunk("data", kData)}));
    write_file(dir / "b.wav", riff_wave({chunk("fmt ", extensible_fmt(2, 48000, 16, 1)),
                                         chunk("LIST", Bytes(3)), chunk("data", kData)}));
    // The 0 in the file must win over the earlier 99: an extra size that is present counts even
    // when it is zero.
    const auto a = sfx::load_replace_wave(dir / "a.wav", {0, 0, 0, 0, 0, 0, 99});
    EXPECT_TRUE(a.has_extra);
    EXPECT_EQ(a.format.extra, 0);
    const auto b = sfx::load_replace_wave(dir / "b.wav");
    EXPECT_EQ(b.format.format, 1);
    // The extra size stays at the 22 bytes that extensible adds, although the tag is turned into
    // plain PCM.
    EXPECT_EQ(b.format.extra, 22);
    EXPECT_EQ(b.samples, kData);
}

// Files every other reader takes: written to a pipe (sizes left open), or with a RIFF size that
// forgot a chunk, so "data" runs past the end the form declares while the file holds all of it.
// Pack and replace read them by one rule and get the same samples.
TEST(ReplaceWave, StreamedAndMiscountedFilesLoadAsPackReadsThem) {
    const Bytes canonical = canonical_wave(kData, 1, 8000, 8);
    const Bytes with_fact = riff_wave(
        {chunk("fmt ", fmt_body(1, 1, 8000, 8)), chunk("fact", Bytes(4)), chunk("data", kData)});
    // A normal size here would be 16 for the data and 52 for the RIFF form. The sox values differ
    // by 0x24 = 36, the header bytes between the two fields. Leaving out the fact chunk takes off
    // 8 + 4 = 12, besides the 8 bytes a RIFF size never counts, so the declared end falls 12 bytes
    // before the end of the data. A RIFF size of 4 covers no more than the form type.
    const std::vector<std::pair<const char*, Bytes>> files{
        {"sizes 0xFFFFFFFF", with_u32(with_u32(canonical, 4, 0xFFFFFFFFu), 40, 0xFFFFFFFFu)},
        {"data size 0xFFFFFFFF", with_u32(canonical, 40, 0xFFFFFFFFu)},
        {"sizes sox leaves on a pipe",
         with_u32(with_u32(canonical, 4, 0x7FFFF024u), 40, 0x7FFFF000u)},
        {"sizes 0", with_u32(with_u32(canonical, 4, 0), 40, 0)},
        {"RIFF size without its fact chunk",
         with_u32(with_fact, 4, std::uint32_t(with_fact.size() - 8 - 12))},
        {"RIFF size of the header only", with_u32(canonical, 4, 4)},
    };
    TempDir dir;
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        write_file(dir / "s.wav", bytes);
        const auto w = sfx::load_replace_wave(dir / "s.wav");
        EXPECT_EQ(w.samples, kData);
        const sfx::File f(dir / "s.wav", sfx::File::Mode::Read);
        const auto in = sfx::read_wave_input(f);
        // This is the size worked out from the file, 16, and not the number standing in its data
        // chunk.
        EXPECT_EQ(in.data_size, kData.size());
    }
}

struct LoadFailure {
    const char* what;
    Bytes file; // empty: no file at all
    const char* text;
};

class ReplaceWaveRefuses : public testing::TestWithParam<LoadFailure> {};

// The text is compared whole, not in part as for archive errors, so any change of wording fails
// here.
TEST_P(ReplaceWaveRefuses, WithTheEditorsText) {
    const auto& c = GetParam();
    TempDir dir;
    if (!c.file.empty()) write_file(dir / "r.wav", c.file);
    try {
        // Stands in for the playback device and turns down 12-bit sound alone, so the other cases
        // must fail for reasons of their own.
        sfx::load_replace_wave(dir / "r.wav", {},
                               [](const sfx::WaveFormat& f) { return f.bits != 12; });
        FAIL() << c.what << " loaded";
    } catch (const sfx::WaveLoadError& e) {
        EXPECT_STREQ(e.what(), c.text) << c.what;
        EXPECT_EQ(e.path(), dir / "r.wav");
    }
}

// The data chunk is looked for after fmt, so one that comes earlier counts as missing. A claim of
// 17 bytes with 16 present is an error, and so is 0xFFFFFFF0: unlike 0xFFFFFFFF it is taken as a
// real size and not as one left open.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceWaveRefuses,
    testing::Values(
        LoadFailure{"missing", {}, "Failed to open wave file"},
        LoadFailure{"not riff", Bytes(40, 'z'), "Not a valid wave file"},
        LoadFailure{"riff of another form",
                    [] {
                        Bytes b = canonical_wave(kData, 1, 8000, 8);
                        // Offset 8 is the first letter of the form type, so "WAVE" becomes "XAVE"
                        // while the RIFF mark before it stays valid.
                        b[8] = 'X';
                        return b;
                    }(),
                    "Not a valid wave file"},
        LoadFailure{"no fmt", riff_wave({chunk("data", kData)}),
                    "Wave file appears to be corrupted"},
        LoadFailure{"fmt cut short", riff_wave({chunk("fmt ", fmt_body(1, 1, 8000, 8), 40)}),
                    "Failed to load format chunk"},
        LoadFailure{"float",
                    riff_wave({chunk("fmt ", fmt_body(3, 1, 8000, 32)), chunk("data", kData)}),
                    "Not a PCM file"},
        LoadFailure{
            "extensible float",
            riff_wave({chunk("fmt ", extensible_fmt(1, 8000, 32, 3)), chunk("data", kData)}),
            "Not a PCM file"},
        LoadFailure{"device says no", canonical_wave(kData, 1, 8000, 12), "Can't play format"},
        LoadFailure{"data before fmt",
                    riff_wave({chunk("data", kData), chunk("fmt ", fmt_body(1, 1, 8000, 8))}),
                    "No data chunk"},
        LoadFailure{"empty data", canonical_wave({}, 1, 8000, 8), "Chunk has no data"},
        LoadFailure{
            "streamed and empty",
            with_u32(with_u32(canonical_wave({}, 1, 8000, 8), 4, 0xFFFFFFFFu), 40, 0xFFFFFFFFu),
            "Chunk has no data"},
        LoadFailure{"data cut short", with_u32(canonical_wave(kData, 1, 8000, 8), 40, 17),
                    "Failed to read chunk"},
        LoadFailure{"data claims 4 GiB",
                    with_u32(canonical_wave(kData, 1, 8000, 8), 40, 0xFFFFFFF0u),
                    "Failed to read chunk"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });
