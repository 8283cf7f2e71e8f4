/*
 * Checks the binary form of an archive: a 16-byte header of four words, then one 28-byte record
 * for each sound, all little-endian, then the sound data. Fixtures build archives byte by byte,
 * which decode_directory reads from memory and read_directory from a real file. Malformed counts,
 * lengths and offsets must end in an error naming the file, and a count that is too big must be
 * refused before memory is taken for it. Directories that decode are then passed to
 * analyse_layout, which tells packed archives from those with gaps, disorder or overlaps.
 */
#include "Error.h"
#include "File.h"
#include "Record.h"
#include "fixtures.h"

#include <gtest/gtest.h>

using namespace fixtures;
using sfx::RECORD;

TEST(Record, EncodesEveryFieldLittleEndianAtItsOffset) {
    // Every byte of the numeric fields up to bitps differs from its neighbours, so a swapped field
    // or byte order shows. The offset of -2 becomes FE FF FF FF, and 24932 is 0x6164, stored as 64
    // 61, the letters "da". The fields take 26 bytes and two zero bytes fill the record up to 28.
    RECORD r{.length = 0x01020304,
             .offset = -2,
             .format = 0x0506,
             .monost = 0x0708,
             .sps = 0x090A0B0C,
             .abps = 0x0D0E0F10,
             .blocka = 0x1112,
             .bitps = 0x1314,
             .unk = 24932};
    const auto b = sfx::encode_record(r);
    const Bytes expect = {0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x06, 0x05,
                          0x08, 0x07, 0x0C, 0x0B, 0x0A, 0x09, 0x10, 0x0F, 0x0E, 0x0D,
                          0x12, 0x11, 0x14, 0x13, 'd',  'a',  0,    0};
    EXPECT_EQ(Bytes(b.begin(), b.end()), expect);
    EXPECT_EQ(sfx::decode_record(b), r);
}

TEST(Record, HeaderRoundTrips) {
    // Four different values, so words stored in the wrong order are noticed. The last has all its
    // bits set and must come back unsigned.
    const sfx::SfxHeader h{3, 99, 7, 0xFFFFFFFF};
    const auto b = sfx::encode_header(h);
    const auto back = sfx::decode_header(b);
    EXPECT_EQ(back.count, 3u);
    EXPECT_EQ(back.word1, 99u);
    EXPECT_EQ(back.word2, 7u);
    EXPECT_EQ(back.word3, 0xFFFFFFFFu);
}

TEST(Directory, DecodesAValidArchive) {
    const Bytes a = packed_archive({samples(100, 1), samples(50, 2)});
    const auto dir = sfx::decode_directory(a, a.size(), "two.sfx");
    ASSERT_EQ(dir.records.size(), 2u);
    // The directory of two sounds ends at 16 + 2 * 28 = 72, where the first sound starts. The
    // second follows its 100 bytes, at 172.
    EXPECT_EQ(dir.records[0].offset, 72);
    EXPECT_EQ(dir.records[1].offset, 172);
    EXPECT_EQ(dir.header.word1, 99u);
}

// One malformed archive and a piece of the message it must cause. Matching a part leaves the rest
// of the wording free.
struct BadArchive {
    const char* what;
    Bytes bytes;
    const char* message; // a part of the error text
};

class DirectoryRefuses : public testing::TestWithParam<BadArchive> {};

// Each case goes through both ways in. The memory route checks the text as well, the file route
// only that an Error is thrown.
TEST_P(DirectoryRefuses, NamingTheFileAndEntry) {
    const auto& c = GetParam();
    try {
        sfx::decode_directory(c.bytes, c.bytes.size(), "bad.sfx");
        // Reached only if no exception came. It records the failure and leaves the test, so the
        // file check is skipped.
        FAIL() << c.what << " was accepted";
    } catch (const sfx::Error& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("bad.sfx"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    }
    // The same through a real file.
    TempDir dir;
    write_file(dir / "bad.sfx", c.bytes);
    sfx::File f(dir / "bad.sfx", sfx::File::Mode::Read);
    EXPECT_THROW(sfx::read_directory(f, "bad.sfx"), sfx::Error);
}

// An entry is given as length, then offset, and a directory of one entry ends at 44. The range
// case ends at 44 + 10 = 54 in a file of 53 bytes, one too many. In the overflow case the sum is
// 0xFFFFFFFE, which is -2 in signed 32-bit arithmetic and would pass as within the file, so the
// check needs wider numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryRefuses,
    testing::Values(
        BadArchive{"empty file", {}, "shorter than an archive header"},
        BadArchive{"15 bytes", Bytes(15, 0), "shorter than an archive header"},
        BadArchive{"huge count", archive_bytes({}, {}, 0xFFFFFFFFu - 1), "does not fit"},
        BadArchive{"count one past the file", archive_bytes({pcm_entry(0, 44)}, {}, 2),
                   "does not fit"},
        BadArchive{"negative length", archive_bytes({pcm_entry(-1, 44)}, Bytes(4)),
                   "entry 0 has a negative length"},
        BadArchive{"negative offset", archive_bytes({pcm_entry(0, 44), pcm_entry(2, -8)}, Bytes(8)),
                   "entry 1 has a negative offset"},
        BadArchive{"range past the end", archive_bytes({pcm_entry(10, 44)}, Bytes(9)),
                   "entry 0 reaches past the end"},
        BadArchive{"offset past the end", archive_bytes({pcm_entry(0, 1000)}, Bytes(9)),
                   "entry 0 reaches past the end"},
        BadArchive{"offset plus length overflows 32 bits",
                   archive_bytes({pcm_entry(0x7FFFFFFF, 0x7FFFFFFF)}, Bytes(9)),
                   "entry 0 reaches past the end"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Directory, ZeroSoundsIsValid) {
    // A header with a count of 0 and nothing behind it: 16 bytes is the smallest valid archive.
    const Bytes a = archive_bytes({}, {});
    EXPECT_EQ(a.size(), 16u);
    EXPECT_TRUE(sfx::decode_directory(a, a.size(), "empty.sfx").records.empty());
}

// A sparse file takes a few KiB on disk whatever size it claims, so only the 2 GiB limit keeps
// its count from asking for gigabytes.
TEST(Directory, ACountPast2GiBIsRefusedBeforeAnythingIsAllocated) {
    // The division gives 76695843 entries as the most that fit, so this is 76695844. Its directory
    // would end at 16 + 28 * 76695844 = 2147483648, one byte past the limit of 0x7FFFFFFF.
    const std::uint32_t first_too_many = (0x7FFFFFFFu - 16) / 28 + 1;
    for (const std::uint32_t count : {first_too_many, 0xFFFFFFFEu}) {
        TempDir dir;
        write_file(dir / "sparse.sfx", archive_bytes({}, {}, count));
        // The file is stretched to hold the directory it claims. Otherwise the check of the count
        // against the file size would refuse it first, and the limit would go untested.
        set_size(dir / "sparse.sfx", sfx::directory_end(count));
        sfx::File f(dir / "sparse.sfx", sfx::File::Mode::Read);
        try {
            sfx::read_directory(f, "sparse.sfx");
            FAIL() << count;
        } catch (const sfx::Error& e) {
            EXPECT_NE(std::string(e.what()).find("sparse.sfx"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("2 GiB"), std::string::npos) << e.what();
        }
    }
    // One entry fewer still fits under the limit: refused only because the bytes are not there.
    const Bytes head = archive_bytes({}, {}, first_too_many - 1);
    try {
        // The size passed in is the one claimed, while the buffer holds just the 16-byte header.
        // The decoder must compare the two before it reads a record.
        sfx::decode_directory(head, sfx::directory_end(first_too_many - 1), "x.sfx");
        FAIL();
    } catch (const sfx::Error& e) {
        EXPECT_NE(std::string(e.what()).find("not read whole"), std::string::npos) << e.what();
    }
}

// A directory and the layout it must be given. With two entries, sounds of 10 and 6 bytes are
// packed at 72 and 82. Moving the second to 84 leaves a gap of 2, moving it to 80 makes it overlap
// the first. An empty sound counts by its position too: at 82 it is packed, at 72 behind a full
// sound it is out of order, and at 40 it lies inside the directory.
struct LayoutCase {
    const char* what;
    std::vector<RECORD> recs;
    // Bytes behind the directory. This sets the file size, so 20 here with 16 bytes of sounds
    // means 4 stray bytes at the end.
    std::size_t data_size;
    sfx::Layout expect;
};

class LayoutOf : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutOf, IsRecognised) {
    const auto& c = GetParam();
    // The data is all zeros, as the layout is judged from offsets, lengths and the file size
    // alone.
    const Bytes a = archive_bytes(c.recs, Bytes(c.data_size));
    const auto dir = sfx::decode_directory(a, a.size(), "x.sfx");
    const auto report = sfx::analyse_layout(dir, a.size());
    EXPECT_EQ(report.layout, c.expect) << c.what << ": " << report.detail;
    // The detail explains a departure from packed, so it must be empty for a packed archive and
    // filled in for the others.
    EXPECT_EQ(report.detail.empty(), c.expect == sfx::Layout::Packed) << report.detail;
}

// Two entries: the directory ends at 72.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutOf,
    testing::Values(
        LayoutCase{"packed", {pcm_entry(10, 72), pcm_entry(6, 82)}, 16, sfx::Layout::Packed},
        LayoutCase{"packed with an empty sound",
                   {pcm_entry(0, 72), pcm_entry(6, 72)},
                   6,
                   sfx::Layout::Packed},
        LayoutCase{
            "gap between sounds", {pcm_entry(10, 72), pcm_entry(6, 84)}, 18, sfx::Layout::Gaps},
        LayoutCase{"gap after the directory",
                   {pcm_entry(10, 80), pcm_entry(6, 90)},
                   24,
                   sfx::Layout::Gaps},
        LayoutCase{"bytes after the last sound",
                   {pcm_entry(10, 72), pcm_entry(6, 82)},
                   20,
                   sfx::Layout::Gaps},
        LayoutCase{
            "out of order", {pcm_entry(10, 78), pcm_entry(6, 72)}, 16, sfx::Layout::OutOfOrder},
        LayoutCase{
            "overlapping", {pcm_entry(10, 72), pcm_entry(6, 80)}, 14, sfx::Layout::Overlapping},
        LayoutCase{
            "shared sound", {pcm_entry(10, 72), pcm_entry(10, 72)}, 10, sfx::Layout::Overlapping},
        LayoutCase{"inside the directory",
                   {pcm_entry(10, 40), pcm_entry(6, 72)},
                   6,
                   sfx::Layout::Overlapping},
        LayoutCase{"empty sound at the very end",
                   {pcm_entry(10, 72), pcm_entry(0, 82)},
                   10,
                   sfx::Layout::Packed},
        LayoutCase{"empty sound listed after a sound but placed at its start",
                   {pcm_entry(10, 72), pcm_entry(0, 72)},
                   10,
                   sfx::Layout::OutOfOrder},
        LayoutCase{"empty sound inside the directory",
                   {pcm_entry(0, 40), pcm_entry(6, 72)},
                   6,
                   sfx::Layout::Overlapping}),
    [](const auto& info) { return "case" + std::to_string(info.index); });
