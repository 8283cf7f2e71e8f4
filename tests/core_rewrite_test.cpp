/*
 * Replaces one sound in an archive on disk and compares the resulting file with bytes built in
 * memory. An archive here is a 16-byte header, 28 bytes per directory entry, then the sound data.
 * The tests write a file with the fixture helpers, call sfx::RewriteArchive directly or through
 * rewrite(), then read the file back and cut sounds out with slice() at the offsets of the decoded
 * directory. Refused or interrupted calls are checked for leaving the old bytes behind. The
 * RewriteEntry tests use the form of the call that takes a whole directory entry, fed with what
 * keep() saved before the replace.
 */
#include "Error.h"
#include "File.h"
#include "Rewrite.h"
#include "Sfx.h"
#include "fixtures.h"

#include <csignal>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace fixtures;
using sfx::RECORD;

namespace {

const sfx::WaveFormat kStereo16{1, 2, 44100, 176400, 4, 16, 0};

struct Outcome {
    sfx::Directory dir;
    std::vector<std::string> statuses;
};

Outcome rewrite(const std::string& path, std::uint32_t l, const Bytes& samples,
                const sfx::WaveFormat& f = kStereo16) {
    Outcome run;
    run.dir = sfx::RewriteArchive(path, l, f, samples, [&](const std::string& s, auto, auto) {
        // Only neighbouring repeats are dropped, so the expected lists do not depend on how often
        // the same text is reported in a row.
        if (run.statuses.empty() || run.statuses.back() != s) run.statuses.push_back(s);
    });
    return run;
}

// The iterators are not checked, so from + n must be at most b.size().
Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
}

} // namespace

TEST(Rewrite, SoundOneOfThreeByEightyBytes) {
    // Three sounds of 100, 50 and 70 bytes after a 100-byte header and directory.
    TempDir dir;
    const Bytes s0 = samples(100, 1), s1 = samples(50, 2), s2 = samples(70, 3), n = samples(80, 4);
    // With 100 bytes of header and directory the sounds start at 100, 200 and 250. Sound 1 grows
    // from 50 to 80 bytes, so sound 2 moves by 30 to 280 and the file ends at 100 + 100 + 80 + 70
    // = 350.
    const Bytes before = packed_archive({s0, s1, s2});
    write_file(dir / "a.sfx", before);
    const Outcome run = rewrite(dir / "a.sfx", 1, n);
    const Bytes after = read_file(dir / "a.sfx");
    // ASSERT rather than EXPECT: the slices below reach up to byte 350 and would read past a
    // shorter file.
    ASSERT_EQ(after.size(), 350u);
    EXPECT_EQ(slice(after, 0, 16), slice(before, 0, 16));
    const auto d = sfx::decode_directory(after, after.size(), "a.sfx");
    EXPECT_EQ(d.records[0], pcm_entry(100, 100));
    EXPECT_EQ(d.records[1].offset, 200);
    EXPECT_EQ(d.records[1].length, 80);
    EXPECT_EQ(d.records[1].monost, 2);
    EXPECT_EQ(d.records[1].bitps, 16);
    EXPECT_EQ(d.records[1].abps, 176400);
    EXPECT_EQ(d.records[1].unk, 0);
    EXPECT_EQ(d.records[2].offset, 280);
    EXPECT_EQ(d.records[2].length, 70);
    EXPECT_EQ(d.records, run.dir.records);
    EXPECT_EQ(slice(after, 100, 100), s0);
    EXPECT_EQ(slice(after, 200, 80), n);
    EXPECT_EQ(slice(after, 280, 70), s2);
    EXPECT_EQ(run.statuses,
              (std::vector<std::string>{"Correcting and saving header.", "Saving prior data.",
                                        "Saving new data.", "Saving post data."}));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.sfx"});
}

struct StatusCase {
    const char* what;
    std::vector<std::size_t> sizes;
    std::uint32_t l;
    std::size_t new_size;
    std::vector<std::string> statuses;
};

class RewriteStatuses : public testing::TestWithParam<StatusCase> {};

TEST_P(RewriteStatuses, FollowTheSteps) {
    const auto& c = GetParam();
    TempDir dir;
    std::vector<Bytes> sounds;
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
        sounds.push_back(samples(c.sizes[i], std::uint32_t(i)));
    write_file(dir / "a.sfx", packed_archive(sounds));
    const Bytes n = samples(c.new_size, 99);
    EXPECT_EQ(rewrite(dir / "a.sfx", c.l, n).statuses, c.statuses) << c.what;
    sounds[c.l] = n;
    // A packed archive stays packed: the result is what packing the new sounds would give,
    // but for the replaced entry's format fields.
    const Bytes after = read_file(dir / "a.sfx");
    const auto d = sfx::decode_directory(after, after.size(), "a.sfx");
    EXPECT_EQ(sfx::analyse_layout(d, after.size()).layout, sfx::Layout::Packed) << c.what;
    for (std::size_t i = 0; i < sounds.size(); ++i)
        EXPECT_EQ(slice(after, std::size_t(d.records[i].offset), std::size_t(d.records[i].length)),
                  sounds[i]);
}

const std::string kPrior4 = "Saving prior data....";
// Copying goes in steps of 1000000 bytes, and each step of the same kind adds a dot. The 3500000
// bytes before the sound take three full steps and a half one, hence one to four dots. A full
// buffer after the sound is followed by one more read, so exactly 1000000 bytes give a second
// text. Sound 0 shows no prior text and the last sound no post text, while the new-data text comes
// even for 0 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteStatuses,
    testing::Values(
        StatusCase{"sound 0",
                   {10, 20, 30},
                   0,
                   5,
                   {"Correcting and saving header.", "Saving new data.", "Saving post data."}},
        StatusCase{"last sound",
                   {10, 20, 30},
                   2,
                   50,
                   {"Correcting and saving header.", "Saving prior data.", "Saving new data."}},
        StatusCase{"equal size",
                   {10, 20, 30},
                   1,
                   20,
                   {"Correcting and saving header.", "Saving prior data.", "Saving new data.",
                    "Saving post data."}},
        StatusCase{"three and a half buffers before",
                   {3500000, 10},
                   1,
                   4,
                   {"Correcting and saving header.", "Saving prior data.", "Saving prior data..",
                    "Saving prior data...", kPrior4, "Saving new data."}},
        StatusCase{"an exact buffer after reads once more",
                   {10, 1000000},
                   0,
                   3,
                   {"Correcting and saving header.", "Saving new data.", "Saving post data.",
                    "Saving post data.."}},
        StatusCase{"zero-length replaced by zero",
                   {0, 7},
                   0,
                   0,
                   {"Correcting and saving header.", "Saving new data.", "Saving post data."}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Without a limit the text for chunk n would be 17 characters plus n dots: it reaches 99 at chunk
// 82 and would be 107 at chunk 90.
TEST(Rewrite, TheStatusLineStopsGrowingAt99Characters) {
    TempDir dir;
    // 90 chunks before the sound; the archive is sparse, so it costs no time to make.
    write_file(dir / "a.sfx", archive_bytes({pcm_entry(90000000, 72), pcm_entry(4, 90000072)}, {}));
    set_size(dir / "a.sfx", 90000076);
    std::size_t longest = 0, shows = 0;
    // Called directly, since rewrite() drops repeated texts and the last chunks all show the same
    // 99 characters.
    sfx::RewriteArchive(dir / "a.sfx", 1, kStereo16, samples(4, 3),
                        [&](const std::string& s, auto, auto) {
                            longest = std::max(longest, s.size());
                            ++shows;
                        });
    EXPECT_EQ(longest, 99u);
    EXPECT_EQ(shows, 1u + 90u + 1u);
}

TEST(Rewrite, LastSoundDropsTrailingBytesAndGapsKeepTheirPlaces) {
    TempDir dir;
    // Sound 0 starts 6 bytes after the directory; 5 stray bytes follow the last sound.
    Bytes data = samples(6, 7);
    const Bytes s0 = samples(10, 1), s1 = samples(4, 2);
    append(data, s0);
    append(data, s1);
    append(data, Bytes(5, 0xEE));
    write_file(dir / "a.sfx", archive_bytes({pcm_entry(10, 78), pcm_entry(4, 88)}, data));
    rewrite(dir / "a.sfx", 1, samples(9, 3));
    const Bytes after = read_file(dir / "a.sfx");
    // The new sound ends at 88 + 9 = 97, which happens to be the old file size too; with the 5
    // stray bytes kept it would be 102.
    EXPECT_EQ(after.size(), 72u + 6 + 10 + 9);
    EXPECT_EQ(slice(after, 72, 6), samples(6, 7));
    EXPECT_EQ(slice(after, 78, 10), s0);
    EXPECT_EQ(slice(after, 88, 9), samples(9, 3));
}

TEST(Rewrite, MoreThan325SoundsKeepCountAndDirectoryInAgreement) {
    TempDir dir;
    std::vector<Bytes> sounds;
    for (std::uint32_t i = 0; i < 400; ++i)
        sounds.push_back(samples(i % 7, i));
    write_file(dir / "big.sfx", packed_archive(sounds));
    // 350 is a multiple of 7, so sound 350 was empty and gets its first bytes here; the 49 sounds
    // after it all move by 33.
    rewrite(dir / "big.sfx", 350, samples(33, 1000));
    sounds[350] = samples(33, 1000);
    const Bytes after = read_file(dir / "big.sfx");
    const auto d = sfx::decode_directory(after, after.size(), "big.sfx");
    ASSERT_EQ(d.header.count, 400u);
    for (std::size_t i = 0; i < 400; ++i)
        EXPECT_EQ(slice(after, std::size_t(d.records[i].offset), std::size_t(d.records[i].length)),
                  sounds[i])
            << i;
}

TEST(Rewrite, AUsersNewSfxIsNeverTouchedAndAnArchiveCalledNewSfxIsRewritten) {
    TempDir dir;
    write_file(dir / "new.sfx", packed_archive({samples(5, 1), samples(6, 2)}));
    write_file(dir / "other.sfx", packed_archive({samples(8, 3)}));
    // The name new.sfx gets no special treatment: it is neither used as a work file for other.sfx
    // nor refused as an archive of its own.
    const Bytes mine = read_file(dir / "new.sfx");
    rewrite(dir / "other.sfx", 0, samples(2, 4));
    EXPECT_EQ(read_file(dir / "new.sfx"), mine);
    rewrite(dir / "new.sfx", 1, samples(3, 5));
    EXPECT_EQ(read_file(dir / "new.sfx").size(), 72u + 5 + 3);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"new.sfx", "other.sfx"}));
}

TEST(Rewrite, RefusesWhatItCannotRewriteAndWritesNothing) {
    struct Case {
        const char* what;
        Bytes archive;
        std::uint32_t l;
    };
    // Two entries put the directory's end at 72. Out of order: sound 0 at 78 to 88 lies behind
    // sound 1 at 72 to 78. Overlapping: 72 to 82 against 80 to 86. The empty entry at 82 is
    // refused whichever of the two sounds is replaced. With one entry, index 1 is just past the
    // end. In the damaged directory 44 + 10 = 54 lies beyond the 47-byte file.
    const std::vector<Case> cases = {
        {"out of order", archive_bytes({pcm_entry(10, 78), pcm_entry(6, 72)}, Bytes(16)), 0},
        {"overlapping", archive_bytes({pcm_entry(10, 72), pcm_entry(6, 80)}, Bytes(14)), 1},
        {"empty sound placed after a later one",
         archive_bytes({pcm_entry(0, 82), pcm_entry(10, 72)}, Bytes(10)), 0},
        // Shrinking the last sound would leave the empty entry pointing past the new end.
        {"empty sound listed before but placed after",
         archive_bytes({pcm_entry(0, 82), pcm_entry(10, 72)}, Bytes(10)), 1},
        {"no such sound", packed_archive({samples(3, 1)}), 1},
        {"damaged directory", archive_bytes({pcm_entry(10, 44)}, Bytes(3)), 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "a.sfx", c.archive);
        EXPECT_THROW(rewrite(dir / "a.sfx", c.l, samples(4, 1)), sfx::Error) << c.what;
        EXPECT_EQ(read_file(dir / "a.sfx"), c.archive) << c.what;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.sfx"}) << c.what;
    }
}

// Every directory of three entries, empty or of 4 bytes, placed anywhere on a small grid around
// the directory's end: `sfxtool check` calls an archive rewritable exactly when every one of its
// sounds can be replaced, and each such replace keeps every other sound's bytes.
TEST(Rewrite, AgreesWithTheLayoutOnEveryThreeEntryDirectory) {
    const std::int32_t end = std::int32_t(sfx::directory_end(3)); // 100
    const Bytes data = samples(12, 7);                            // the file ends at 112
    // The first place lies inside the directory; a 4-byte sound at the last one ends exactly at
    // 112, the end of the file.
    const std::int32_t offsets[] = {end - 4, end, end + 4, end + 8};
    TempDir dir;
    int rewritable = 0;
    // Bits 0 to 5 of code pick the three offsets, two bits each, and bits 6 to 8 the lengths, 0 or
    // 4. Code 505 is 448 + 57: all lengths are 4 and the offset digits are 1, 2 and 3, so the
    // sounds lie packed at 100, 104 and 108.
    for (int code = 0; code < 4 * 4 * 4 * 8; ++code) {
        std::vector<RECORD> recs;
        for (int k = 0; k < 3; ++k)
            recs.push_back(
                pcm_entry((code >> (6 + k)) & 1 ? 4 : 0, offsets[(code >> (2 * k)) & 3]));
        const Bytes before = archive_bytes(recs, data);
        // decode_directory has to accept all 512 directories, even overlapping ones, since a throw
        // here would fail the test. Judging the order is left to analyse_layout.
        const auto layout = sfx::analyse_layout(
            sfx::decode_directory(before, before.size(), "a.sfx"), before.size());
        const bool ok = layout.layout == sfx::Layout::Packed || layout.layout == sfx::Layout::Gaps;
        rewritable += ok;
        for (std::uint32_t l = 0; l < 3; ++l) {
            SCOPED_TRACE("case " + std::to_string(code) + ", sound " + std::to_string(l));
            write_file(dir / "a.sfx", before);
            if (!ok) {
                EXPECT_THROW(rewrite(dir / "a.sfx", l, samples(6, 9)), sfx::Error);
                EXPECT_EQ(read_file(dir / "a.sfx"), before);
                continue;
            }
            const sfx::Directory d = rewrite(dir / "a.sfx", l, samples(6, 9)).dir;
            const Bytes after = read_file(dir / "a.sfx");
            sfx::decode_directory(after, after.size(), "a.sfx"); // every entry inside the file
            for (std::uint32_t k = 0; k < 3; ++k) {
                const auto& r = d.records[k];
                const Bytes want = k == l ? samples(6, 9)
                                          : slice(before, std::size_t(recs[k].offset),
                                                  std::size_t(recs[k].length));
                EXPECT_EQ(slice(after, std::size_t(r.offset), std::size_t(r.length)), want) << k;
            }
        }
    }
    // In order means that each entry starts at 100 or later and not before the end of the one
    // before it. Over the offsets 100, 104 and 108 that leaves 19 choices of offsets and first two
    // lengths; the last length is free, so 19 * 2 = 38. If the layout check and the replace both
    // refused too much, the loop alone would still pass.
    EXPECT_EQ(rewritable, 38); // the grid's in-order directories, 38 of its 512
}

TEST(Rewrite, AResultPast2GiBIsRefused) {
    TempDir dir;
    // Sound 0 fills everything from 72 up to the last 10 bytes, which are sound 1. Replacing those
    // by 0x20000 bytes would put the end at 0x8000FFF6, past 0x7FFFFFFF, the largest value a
    // signed 32-bit offset can hold.
    write_file(dir / "a.sfx",
               archive_bytes({pcm_entry(0x7FFF0000 - 82, 72), pcm_entry(10, 0x7FFF0000 - 10)}, {}));
    set_size(dir / "a.sfx", 0x7FFF0000);
    std::vector<std::uint8_t> big(0x20000);
    EXPECT_THROW(sfx::RewriteArchive(dir / "a.sfx", 1, kStereo16, big), sfx::Error);
    EXPECT_EQ(sfx::File(dir / "a.sfx", sfx::File::Mode::Read).size(), 0x7FFF0000u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.sfx"});
}

#ifndef _WIN32 // POSIX resource limits and fork
// A write limit hit halfway (as a full disk would) and a kill at a random moment.
TEST(Rewrite, AFailureHalfwayLeavesTheArchiveByteIdentical) {
    TempDir dir;
    // The new archive would take 100 + 3000000 + 20 + 3000000 = 6000120 bytes, so a limit of
    // 4000000 is reached while the data after the sound is being copied, when the header and the
    // new sound are already written.
    const Bytes before = packed_archive({samples(3000000, 1), samples(10, 2), samples(3000000, 3)});
    write_file(dir / "a.sfx", before);
    EXPECT_EQ(
        exit_code_with_file_limit(
            4000000, [&] { sfx::RewriteArchive(dir / "a.sfx", 1, kStereo16, samples(20, 4)); }),
        3);
    EXPECT_EQ(read_file(dir / "a.sfx"), before);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.sfx"});
}

TEST(Rewrite, AKillAtAnyMomentLeavesTheOldOrTheNewArchive) {
    TempDir dir;
    const std::vector<Bytes> sounds = {samples(2000000, 1), samples(10, 2), samples(2000000, 3)};
    const Bytes before = packed_archive(sounds);
    const Bytes replacement = samples(30, 4);
    // The delays spread the kill from the very start of the child to 60 ms later. Either archive
    // is accepted, so the outcome need not be the same in each run.
    for (int delay_us : {0, 200, 1000, 3000, 8000, 20000, 60000}) {
        write_file(dir / "a.sfx", before);
        const pid_t pid = fork();
        if (pid == 0) {
            sfx::RewriteArchive(dir / "a.sfx", 1, kStereo16, replacement);
            // Leaves at once, without running destructors or exit handlers on the child's copies
            // of the parent's objects.
            _exit(0);
        }
        ::usleep(useconds_t(delay_us));
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const Bytes now = read_file(dir / "a.sfx");
        if (now != before) {
            const auto d = sfx::decode_directory(now, now.size(), "a.sfx");
            ASSERT_EQ(now.size(), before.size() + 20) << delay_us;
            EXPECT_EQ(slice(now, std::size_t(d.records[1].offset), 30), replacement);
        }
        // Never a damaged archive. Where the new archive is unnamed until it is complete, nothing
        // else either but the name it takes for its last step (it is renamed from there), and
        // the next write takes that away.
        if (has_unnamed_files(dir.path())) {
            const std::string killed = ".a.sfx.tmp-" + std::to_string(pid) + "-";
            for (const auto& name : names_in(dir.path())) {
                if (name != "a.sfx") {
                    EXPECT_EQ(name.rfind(killed, 0), 0u) << name;
                }
            }
            sfx::RewriteArchive(dir / "a.sfx", 0, kStereo16, replacement);
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.sfx"}) << delay_us;
        }
        // Where there are no unnamed files, a leftover is removed by hand, so the next round
        // starts with a.sfx alone.
        for (const auto& name : names_in(dir.path()))
            if (name != "a.sfx") std::filesystem::remove(dir / name);
    }
}
#endif

TEST(Rewrite, UnpackingTheResultGivesTheOriginalWithOneSoundReplaced) {
    const std::vector<std::vector<std::size_t>> layouts = {{0}, {1}, {7, 0, 12}, {13, 5, 0, 9, 2}};
    std::uint32_t seed = 0;
    for (const auto& sizes : layouts) {
        for (std::uint32_t l = 0; l < sizes.size(); ++l) {
            for (std::size_t new_size : {std::size_t(0), std::size_t(1), std::size_t(11)}) {
                TempDir dir;
                std::vector<Bytes> sounds;
                for (std::size_t s : sizes)
                    sounds.push_back(samples(s, ++seed));
                write_file(dir / "a.sfx", packed_archive(sounds, 1, 22050, 8));
                sfx::make_folders(dir / "before");
                sfx::Unpack(dir / "a.sfx", dir / "before");
                const sfx::WaveFormat mono8{1, 1, 22050, 22050, 1, 8, 0};
                const Bytes n = samples(new_size, ++seed);
                sfx::RewriteArchive(dir / "a.sfx", l, mono8, n);
                sfx::make_folders(dir / "after");
                sfx::Unpack(dir / "a.sfx", dir / "after");
                const auto names = names_in(dir / "after");
                ASSERT_EQ(names, names_in(dir / "before"));
                // Each file but number l must equal the one unpacked before the replace; for
                // number l the expected file is a fresh header with the new length, then the new
                // bytes.
                for (std::uint32_t i = 0; i < names.size(); ++i) {
                    Bytes expect = read_file(dir / "before/" + names[i]);
                    if (i == l) {
                        const auto h = sfx::encode_wave_header(
                            sfx::make_wave_header(std::uint32_t(new_size), 1, 22050, 8));
                        expect.assign(h.begin(), h.end());
                        append(expect, n);
                    }
                    EXPECT_EQ(read_file(dir / "after/" + names[i]), expect)
                        << i << " of " << sizes.size();
                }
            }
        }
    }
}

namespace {

// What undo keeps of a replace: the old entry whole, and the bytes the replace takes away (for the
// last sound, also what followed it in the file).
struct Kept {
    std::uint32_t l;
    // Kept whole because a replace overwrites the format fields as well as the length, and the
    // sound's bytes do not tell what they were.
    RECORD entry;
    Bytes bytes;
};

Kept keep(const Bytes& archive, std::uint32_t l) {
    const auto d = sfx::decode_directory(archive, archive.size(), "a.sfx");
    const RECORD r = d.records[l];
    const bool last = l + 1 == d.records.size();
    // In the gappy archive below, sound 2 has 30 bytes at 135 and the file ends at 170, so 35
    // bytes are kept. For other sounds the gap behind them is left out, since a replace carries it
    // over.
    const std::size_t end = last ? archive.size() : std::size_t(r.offset) + std::size_t(r.length);
    return {l, r, slice(archive, std::size_t(r.offset), end - std::size_t(r.offset))};
}

} // namespace

// Replace, then the old entry and bytes written back: the archive is byte for byte as it was, for
// the first, a middle and the last sound, also with bytes after the last sound and gaps.
TEST(RewriteEntry, PuttingTheOldEntryBackRestoresTheArchiveExactly) {
    const Bytes gappy = [] {
        // Entries with odd fields (format 2, unk 7) and a gap; 5 bytes follow the last sound.
        RECORD a = pcm_entry(10, 100), b = pcm_entry(20, 115), c = pcm_entry(30, 135);
        a.format = 2;
        b.unk = 7;
        c.abps = 1;
        return archive_bytes({a, b, c}, samples(70, 9));
    }();
    const std::vector<Bytes> archives = {
        packed_archive({samples(10, 1), samples(0, 2), samples(30, 3)}), gappy};
    for (const Bytes& before : archives) {
        for (std::uint32_t l : {0u, 1u, 2u}) {
            SCOPED_TRACE(l);
            TempDir dir;
            write_file(dir / "a.sfx", before);
            const Kept k = keep(before, l);
            sfx::RewriteArchive(dir / "a.sfx", l, kStereo16, samples(17, 4));
            // None of the sounds is 17 bytes long, so the file must differ now; otherwise the
            // comparison after putting the entry back would prove nothing.
            ASSERT_NE(read_file(dir / "a.sfx"), before);
            const auto d = sfx::RewriteArchive(dir / "a.sfx", l, k.entry, sfx::SoundBytes(k.bytes));
            EXPECT_EQ(read_file(dir / "a.sfx"), before);
            EXPECT_EQ(d.records[l], k.entry);
        }
    }
}

// Three replaces, undone newest first, the middle one from a file as undo keeps big sounds.
TEST(RewriteEntry, ThreeReplacesUndoneInReverseGiveTheOriginal) {
    TempDir dir;
    const Bytes before =
        packed_archive({samples(40, 1), samples(50, 2), samples(60, 3), samples(70, 4)});
    write_file(dir / "a.sfx", before);
    std::vector<Kept> history;
    std::uint32_t seed = 10;
    for (std::uint32_t l : {2u, 0u, 2u}) {
        // Reads the file afresh in each round: the third round replaces sound 2 again and must
        // keep the 65 bytes of the first replacement, not the original 60.
        history.push_back(keep(read_file(dir / "a.sfx"), l));
        sfx::RewriteArchive(dir / "a.sfx", l, kStereo16, samples(5 + l * 30, ++seed));
    }
    // Newest first, because each kept entry holds the offset its sound had at that time. For the
    // third replace that is 183, with sound 0 cut to 5 bytes; once sound 0 has its 40 bytes back,
    // sound 2 starts at 218 and that entry no longer fits.
    for (std::size_t i = history.size(); i-- > 0;) {
        const Kept& k = history[i];
        write_file(dir / "kept", k.bytes);
        const sfx::File kept(dir / "kept", sfx::File::Mode::Read);
        sfx::RewriteArchive(dir / "a.sfx", k.l, k.entry,
                            i == 1 ? sfx::SoundBytes(kept, 0, k.bytes.size())
                                   : sfx::SoundBytes(k.bytes));
    }
    EXPECT_EQ(read_file(dir / "a.sfx"), before);
}

TEST(RewriteEntry, AnEntryThatDoesNotFitItsPlaceIsRefused) {
    TempDir dir;
    const Bytes before = packed_archive({samples(10, 1), samples(20, 2)});
    write_file(dir / "a.sfx", before);
    const auto d = sfx::decode_directory(before, before.size(), "a.sfx");
    RECORD moved = d.records[0];
    moved.offset += 1;
    RECORD longer = d.records[0];
    longer.length = 11;
    const Bytes ten = samples(10, 3), eleven = samples(11, 3);
    // An entry must name the place its sound has now, and its length must be covered by the bytes
    // given. Bytes beyond that length are accepted for the last sound, where they restore the tail
    // of the file.
    const std::vector<std::tuple<std::uint32_t, RECORD, Bytes>> cases{
        {0, moved, ten},           // not the sound's place
        {0, longer, ten},          // fewer bytes than its length
        {0, d.records[0], eleven}, // more bytes, and not the last sound
        {2, d.records[1], ten},    // no such sound
    };
    for (const auto& [l, entry, bytes] : cases) {
        EXPECT_THROW(sfx::RewriteArchive(dir / "a.sfx", l, entry, sfx::SoundBytes(bytes)),
                     sfx::Error);
        EXPECT_EQ(read_file(dir / "a.sfx"), before);
    }
}
