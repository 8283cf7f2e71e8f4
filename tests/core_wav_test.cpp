/*
 * Checks wave files from both sides: the header that is written and read at fixed offsets, and the
 * chunk-by-chunk reading of waves made elsewhere. Inputs are built in memory, written to a
 * temporary folder and opened again, so the real file code runs each time. TWaveFile needs
 * ReadHeader before its header or samples are used, while read_wave_input returns the format with
 * the offset and size of the samples, which the test then reads itself. Two tables feed the
 * parameterised tests, one of waves to accept and one of waves to refuse, and the last test cuts a
 * wave at every length.
 */
#include "Error.h"
#include "File.h"
#include "Wav.h"
#include "fixtures.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace fixtures;

TEST(TWaveFile, WritesTheCanonicalHeader) {
    TempDir dir;
    const Bytes data = samples(100, 7);
    {
        // The writer has a block of its own so that it is destroyed before the file is read back.
        // Write returns the whole file's size, 44 header bytes plus 100 of samples.
        sfx::TWaveFile w(dir / "a.wav", sfx::TWaveFile::Mode::Create);
        EXPECT_EQ(w.Write(data.data(), 100, 2, 22050, 16), 144u);
    }
    const Bytes file = read_file(dir / "a.wav");
    ASSERT_EQ(file.size(), 144u);
    Bytes expect = canonical_wave(data, 2, 22050, 16);
    EXPECT_EQ(file, expect);
    sfx::TWaveFile r(dir / "a.wav", sfx::TWaveFile::Mode::Open);
    r.ReadHeader();
    EXPECT_EQ(r.header().block_align, 4);
    EXPECT_EQ(r.header().byte_rate, 4u * 22050);
    // The RIFF size leaves out its own 8-byte chunk header: 144 - 8 = 136.
    EXPECT_EQ(r.header().riff_size, 136u);
    EXPECT_EQ(r.header(), sfx::make_wave_header(100, 2, 22050, 16));
    Bytes back(100);
    // The samples are read from where ReadHeader left off, so the two calls must keep this order.
    EXPECT_EQ(r.ReadData(back.data(), back.size()), 100u);
    EXPECT_EQ(back, data);
}

// A frame holds every channel's sample in whole bytes: 12-bit samples take two bytes each, as
// every other reader expects, and a 4- or 5-bit one a byte (never a block align of 0). Depths that
// are whole bytes give what they always gave, so earlier unpacks stay byte-identical.
TEST(TWaveFile, BlockAlignRoundsEachSampleUpToWholeBytes) {
    struct Case {
        std::uint16_t channels;
        std::int32_t bits;
        std::uint16_t block_align;
    };
    // The rounding is per sample, not per frame: 3 channels of 20 bits take 3 x 3 = 9 bytes,
    // though their 60 bits would fit in 8.
    for (const Case c : {Case{1, 4, 1}, Case{1, 5, 1}, Case{4, 12, 8}, Case{3, 20, 9},
                         Case{1, 8, 1}, Case{2, 16, 4}, Case{2, 24, 6}, Case{6, 32, 24}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.bits) + " bits");
        const auto h = sfx::make_wave_header(10, c.channels, 8000, c.bits);
        EXPECT_EQ(h.block_align, c.block_align);
        EXPECT_EQ(h.byte_rate, 8000u * c.block_align);
        EXPECT_EQ(h.format, 1);
    }
}

TEST(TWaveFile, ReadsTheFixedOffsetsWhateverTheyHold) {
    // An 18-byte "fmt " shifts everything: the fixed-offset read takes what stands there.
    TempDir dir;
    const Bytes file =
        riff_wave({chunk("fmt ", fmt_body(1, 1, 8000, 8, 0)), chunk("data", Bytes(4, 9))});
    write_file(dir / "b.wav", file);
    sfx::TWaveFile r(dir / "b.wav", sfx::TWaveFile::Mode::Open);
    r.ReadHeader();
    EXPECT_EQ(r.header().fmt_size, 18u);
    EXPECT_EQ(r.header().bits, 8);
    // With the longer "fmt " the "data" tag starts at offset 38 and its size at 42, so offset 40
    // holds the tag's last two letters and the low half of the size. The header must report just
    // that.
    EXPECT_EQ(r.header().data_size, sfx::get_u32(&file[40]));
}

TEST(TWaveFile, CreateFailureNamesThePath) {
    TempDir dir;
    try {
        sfx::TWaveFile w(dir / "missing/a.wav", sfx::TWaveFile::Mode::Create);
        FAIL();
    } catch (const sfx::Error& e) {
        // rfind from position 0 tests for a prefix only, so the message may go on with a reason.
        // The create fails because the folder "missing" does not exist.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file " + (dir / "missing/a.wav"), 0),
                  0u)
            << e.what();
    }
    EXPECT_THROW(sfx::TWaveFile(dir / "none.wav", sfx::TWaveFile::Mode::Open), sfx::Error);
}

struct WaveCase {
    const char* what;
    Bytes file;
    sfx::WaveFormat format;
    bool has_extra;
    Bytes data;
};

// An odd length needs a pad byte after the chunk, which must not be counted as a sample.
const Bytes kOdd = samples(7, 3);
const Bytes kEven = samples(12, 4);

class WaveInputReads : public testing::TestWithParam<WaveCase> {};

TEST_P(WaveInputReads, TheTrueFieldsAndSamples) {
    const auto& c = GetParam();
    TempDir dir;
    write_file(dir / "in.wav", c.file);
    sfx::File f(dir / "in.wav", sfx::File::Mode::Read);
    const auto in = sfx::read_wave_input(f);
    EXPECT_EQ(in.format, c.format) << c.what;
    EXPECT_EQ(in.has_extra, c.has_extra) << c.what;
    // The sizes must agree before the buffer is made, or a wrong size would decide how much is
    // allocated and read.
    ASSERT_EQ(in.data_size, c.data.size()) << c.what;
    Bytes got(in.data_size);
    f.read_exact_at(in.data_offset, got);
    EXPECT_EQ(got, c.data) << c.what;
}

// Gives the consistent fields for whole-byte depths. The extra size is 22 for the extensible
// format and 0 otherwise.
sfx::WaveFormat pcm(std::uint16_t ch, std::uint32_t rate, std::uint16_t bits,
                    std::uint16_t extra = 0) {
    const auto align = std::uint16_t(ch * (bits / 8));
    return {1, ch, rate, rate * align, align, bits, extra};
}

// Overwrites one little-endian size in a copy of the file. In a canonical wave offset 4 holds the
// RIFF size and offset 40 the "data" size.
Bytes with_size(Bytes file, std::size_t at, std::uint32_t size) {
    sfx::put_u32(&file[at], size);
    return file;
}

// A "data" size of 0 has two readings here: with the RIFF size also 0 and the samples running to
// the end of the file, it is a streamed wave whose samples count; with a true RIFF size and
// another chunk behind it, the sound is really empty. 0xFFFFFFFF in both sizes reads as streamed
// too.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaveInputReads,
    testing::Values(
        WaveCase{"canonical", canonical_wave(kEven, 2, 44100, 16), pcm(2, 44100, 16), false, kEven},
        WaveCase{"inconsistent rates kept",
                 riff_wave({chunk("fmt ",
                                  [] {
                                      auto b = fmt_body(1, 1, 8000, 16);
                                      // Offsets 8 and 12 of the "fmt " body are the byte rate and
                                      // block align. The values 5 and 9 contradict the other
                                      // fields and must come back as they stand, not recomputed.
                                      sfx::put_u32(&b[8], 5);
                                      sfx::put_u16(&b[12], 9);
                                      return b;
                                  }()),
                            chunk("data", kEven)}),
                 {1, 1, 8000, 5, 9, 16, 0},
                 false,
                 kEven},
        WaveCase{"18-byte fmt",
                 riff_wave({chunk("fmt ", fmt_body(1, 1, 11025, 8, 0)), chunk("data", kEven)}),
                 pcm(1, 11025, 8), true, kEven},
        WaveCase{
            "chunks before and after data",
            riff_wave({chunk("LIST", samples(9, 1)), chunk("fmt ", fmt_body(1, 1, 8000, 8)),
                       chunk("fact", Bytes(4)), chunk("data", kEven), chunk("id3 ", Bytes(10))}),
            pcm(1, 8000, 8), false, kEven},
        WaveCase{"odd data with pad byte then a chunk",
                 riff_wave({chunk("fmt ", fmt_body(1, 1, 8000, 8)), chunk("data", kOdd),
                            chunk("LIST", Bytes(6))}),
                 pcm(1, 8000, 8), false, kOdd},
        WaveCase{"odd chunk before fmt",
                 riff_wave({chunk("junk", Bytes(3, 1)), chunk("fmt ", fmt_body(1, 2, 8000, 8)),
                            chunk("data", kEven)}),
                 pcm(2, 8000, 8), false, kEven},
        WaveCase{"extensible PCM",
                 riff_wave({chunk("fmt ", extensible_fmt(2, 48000, 24, 1)), chunk("data", kEven)}),
                 pcm(2, 48000, 24, 22), true, kEven},
        WaveCase{"streaming sizes 0",
                 with_size(with_size(canonical_wave(kEven, 1, 8000, 8), 40, 0), 4, 0),
                 pcm(1, 8000, 8), false, kEven},
        WaveCase{"empty data followed by a chunk",
                 riff_wave({chunk("fmt ", fmt_body(1, 1, 8000, 8)), chunk("data", {}),
                            chunk("LIST", Bytes(12, 'i'))}),
                 pcm(1, 8000, 8),
                 false,
                 {}},
        WaveCase{
            "streaming sizes 0xFFFFFFFF",
            with_size(with_size(canonical_wave(kEven, 1, 8000, 8), 40, 0xFFFFFFFF), 4, 0xFFFFFFFF),
            pcm(1, 8000, 8), false, kEven}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// One wave to refuse; message is only a part of the expected text, which must name the file as
// well.
struct BadWave {
    const char* what;
    Bytes file;
    const char* message;
};

class WaveInputRefuses : public testing::TestWithParam<BadWave> {};

TEST_P(WaveInputRefuses, NamingTheFile) {
    const auto& c = GetParam();
    TempDir dir;
    write_file(dir / "bad.wav", c.file);
    sfx::File f(dir / "bad.wav", sfx::File::Mode::Read);
    try {
        sfx::read_wave_input(f);
        FAIL() << c.what << " was accepted";
    } catch (const sfx::Error& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find(dir / "bad.wav"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": " << msg;
    }
}

// The order of chunks counts: with "data" ahead of "fmt " the error is a missing "data" chunk, so
// the samples are looked for only after the format. The last case claims 1000 bytes where 12
// follow, and unlike the streaming sizes that is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaveInputRefuses,
    testing::Values(
        BadWave{"empty", {}, "not a RIFF WAVE file"},
        BadWave{"not RIFF", Bytes(64, 'x'), "not a RIFF WAVE file"},
        BadWave{"float", riff_wave({chunk("fmt ", fmt_body(3, 1, 8000, 32)), chunk("data", kEven)}),
                "not a PCM file (format tag 3)"},
        BadWave{"extensible float",
                riff_wave({chunk("fmt ", extensible_fmt(1, 8000, 32, 3)), chunk("data", kEven)}),
                "not a PCM file"},
        BadWave{"data before fmt",
                riff_wave({chunk("data", kEven), chunk("fmt ", fmt_body(1, 1, 8000, 8))}),
                "no \"data\" chunk"},
        BadWave{"no fmt", riff_wave({chunk("data", kEven)}), "no \"fmt \" chunk"},
        BadWave{"short fmt", riff_wave({chunk("fmt ", Bytes(14, 1)), chunk("data", kEven)}),
                "shorter than 16"},
        BadWave{"zero channels",
                riff_wave({chunk("fmt ", fmt_body(1, 0, 8000, 8)), chunk("data", kEven)}),
                "zero channels"},
        BadWave{"data claims more", with_size(canonical_wave(kEven, 1, 8000, 8), 40, 1000),
                "claims 1000 bytes"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Every prefix of a wave is read or refused cleanly, and which one is which is decided by where
// it ends: one that ends before the last byte of the "data" chunk has no whole sound and is
// refused, naming the file; one that holds the whole "data" chunk gives exactly its samples, what
// follows it cut or not.
TEST(WaveInput, EveryTruncationGivesAResultOrACleanError) {
    // 33 bytes is odd and no whole number of 4-byte frames, yet all 33 must be reported. The pad
    // byte after them lies beyond dataEnd, so a wave cut just before it is still whole.
    const Bytes data = samples(33, 8);
    const Bytes full =
        riff_wave({chunk("LIST", samples(5, 2)), chunk("fmt ", extensible_fmt(2, 8000, 16, 1)),
                   chunk("data", data), chunk("id3 ", Bytes(4))});
    // The samples are found by their content, which keeps the offset independent of the reader
    // under test.
    const auto at = std::search(full.begin(), full.end(), data.begin(), data.end());
    ASSERT_NE(at, full.end());
    const std::size_t dataOffset = std::size_t(at - full.begin());
    const std::size_t dataEnd = dataOffset + data.size();
    TempDir dir;
    std::size_t read = 0, refused = 0;
    // The loop includes both ends, the empty file and the full one, which makes full.size() + 1
    // lengths.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        write_file(dir / "t.wav", Bytes(full.begin(), full.begin() + std::ptrdiff_t(n)));
        sfx::File f(dir / "t.wav", sfx::File::Mode::Read);
        if (n < dataEnd) {
            try {
                sfx::read_wave_input(f);
                ADD_FAILURE() << "a wave cut at " << n << " of " << dataEnd << " bytes was read";
            } catch (const sfx::Error& e) {
                EXPECT_NE(std::string(e.what()).find("t.wav"), std::string::npos) << e.what();
                ++refused;
            }
            continue;
        }
        const auto in = sfx::read_wave_input(f);
        EXPECT_EQ(in.data_offset, dataOffset);
        EXPECT_EQ(in.data_size, data.size());
        ++read;
    }
    // Lengths 0 to dataEnd - 1 are refused, which is dataEnd of them; the rest are read. If
    // dataEnd were 115 of 128 bytes, that would be 115 refused and 14 read.
    EXPECT_EQ(refused, dataEnd);
    EXPECT_EQ(read, full.size() + 1 - dataEnd);
}
