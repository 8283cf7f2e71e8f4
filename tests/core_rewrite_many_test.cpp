// Many sounds in one rewrite: the same result as one replace after another, in one pass.
#include "Error.h"
#include "File.h"
#include "Rewrite.h"
#include "fixtures.h"

#include <gtest/gtest.h>
#include <map>

using namespace fixtures;
using sfx::RECORD;

namespace {

// This format and the next differ in channels, rate and width, so an entry that got the wrong one
// of them is noticed.
const sfx::WaveFormat kMono8{1, 1, 11025, 11025, 1, 8, 0};
const sfx::WaveFormat kStereo16{1, 2, 44100, 176400, 4, 16, 0};

// Does not check the range: from + n must not exceed the size of b.
Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
}

sfx::Directory directory_of(const Bytes& archive) {
    return sfx::decode_directory(archive, archive.size(), "a.sfx");
}

// New samples for some sounds, by number, each with its format.
struct New {
    Bytes samples;
    sfx::WaveFormat format;
};
using Changes = std::map<std::uint32_t, New>;

// Turns the changes into the form a rewrite takes: each new entry is derived from the old record,
// the new format and the new length. The map yields them in ascending order, one for each number.
// Every number must exist in the archive, as records[] is not checked.
std::vector<sfx::Replacement> replacements(const Bytes& archive, const Changes& changes) {
    const auto dir = directory_of(archive);
    std::vector<sfx::Replacement> out;
    for (const auto& [number, n] : changes)
        out.push_back({number, sfx::ReplacedEntry(dir.records[number], n.format, n.samples.size()),
                       sfx::SoundBytes(n.samples)});
    return out;
}

// An archive with a gap before sound 0, one between sounds 1 and 2 and 5 bytes after the last.
Bytes gappy_archive() {
    // These six bytes are the gap before sound 0. They belong to no entry, and the first offset
    // below is moved by the same 6.
    Bytes data = samples(6, 70);
    const std::vector<std::size_t> sizes{10, 0, 21, 4, 9};
    std::vector<RECORD> recs;
    // The directory of five sounds ends at 16 + 5 * 28 = 156, so sound 0 is at 162, the empty
    // sound 1 at 172, sound 2 at 175 behind the 3-byte gap, sound 3 at 196 and sound 4 at 200.
    auto offset = std::int32_t(sfx::directory_end(5)) + 6;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (i == 2) {
            append(data, Bytes(3, 0xAB));
            // Must match the number of filler bytes just added, or the entries from here on would
            // point 3 bytes too early.
            offset += 3;
        }
        recs.push_back(pcm_entry(std::int32_t(sizes[i]), offset));
        append(data, samples(sizes[i], std::uint32_t(i)));
        offset += std::int32_t(sizes[i]);
    }
    // The last sound ends at 209, so with these bytes the file is 214 long. No entry refers to
    // them.
    append(data, Bytes(5, 0xEE));
    return archive_bytes(recs, data);
}

// An archive and the sounds to replace in it, given by length alone. Each test makes up the
// samples, so the same cases serve both the forward and the undo test.
struct ManyCase {
    const char* what;
    Bytes archive;
    std::vector<std::pair<std::uint32_t, std::size_t>> changes; // number, new length
};

// Covers what can go wrong when stretches of old and new data alternate: neighbours with nothing
// between them, sounds that become empty, an unchanged length, and nothing left to copy. The two
// cases with gaps differ at the end: the 5 trailing bytes stay while sound 4 is kept and go when
// it is replaced.
std::vector<ManyCase> many_cases() {
    const Bytes packed = packed_archive(
        {samples(40, 1), samples(0, 2), samples(25, 3), samples(3, 4), samples(60, 5)});
    return {
        {"first and last", packed, {{0, 7}, {4, 90}}},
        {"two side by side, longer and shorter", packed, {{1, 33}, {2, 2}}},
        {"every sound", packed, {{0, 1}, {1, 0}, {2, 50}, {3, 3}, {4, 0}}},
        {"a middle one", packed, {{2, 25}}},
        {"gaps and bytes after the last kept", gappy_archive(), {{0, 12}, {2, 1}, {3, 8}}},
        {"gaps, the last one replaced drops what followed", gappy_archive(), {{1, 4}, {4, 2}}},
    };
}

} // namespace

// The batch writes exactly what one replace after another writes, whatever the order they came in.
TEST(RewriteMany, GivesWhatOneReplaceAfterAnotherGives) {
    for (const ManyCase& c : many_cases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Changes changes;
        std::uint32_t seed = 100;
        // A new seed for each sound gives each its own samples, and even and odd numbers get
        // different formats, so mixed-up replacements cannot pass.
        for (const auto& [number, length] : c.changes)
            changes[number] = {samples(length, ++seed), number % 2 ? kMono8 : kStereo16};
        write_file(dir / "one.sfx", c.archive);
        // The reference result: single rewrites in ascending order, each reading the archive the
        // one before it left.
        for (const auto& [number, n] : changes)
            sfx::RewriteArchive(dir / "one.sfx", number, n.format, n.samples);

        auto reps = replacements(c.archive, changes);
        // The map gave ascending numbers. Reversed, the batch arrives in descending order and must
        // still be written by position.
        std::reverse(reps.begin(), reps.end());
        write_file(dir / "many.sfx", c.archive);
        const sfx::Directory d = sfx::RewriteArchive(dir / "many.sfx", reps);
        const Bytes after = read_file(dir / "many.sfx");
        EXPECT_EQ(after, read_file(dir / "one.sfx"));
        // The directory returned must be that of the new file, as a caller may go on using it
        // without reading the archive again.
        EXPECT_EQ(d.records, directory_of(after).records);
        for (const auto& [number, n] : changes)
            EXPECT_EQ(slice(after, std::size_t(d.records[number].offset), n.samples.size()),
                      n.samples);
    }
}

// What undo keeps of a batch (the old entries whole and their bytes) puts the archive back byte
// for byte, one of them from a file as undo keeps big sounds.
TEST(RewriteMany, TheOldEntriesAndBytesPutTheArchiveBackExactly) {
    for (const ManyCase& c : many_cases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto before = directory_of(c.archive);
        Changes changes;
        std::vector<Bytes> kept;
        for (const auto& [number, length] : c.changes) {
            changes[number] = {samples(length, number + 40), kStereo16};
            const RECORD& r = before.records[number];
            // Replacing the last sound drops what follows it, so for that one everything up to the
            // end of the file is kept. In the archive with gaps sound 4 is at 200 with 9 bytes,
            // but 14 are kept, up to 214.
            const bool last = number + 1 == before.records.size();
            const std::size_t end = last ? c.archive.size() : std::size_t(r.offset + r.length);
            kept.push_back(slice(c.archive, std::size_t(r.offset), end - std::size_t(r.offset)));
        }
        write_file(dir / "a.sfx", c.archive);
        sfx::RewriteArchive(dir / "a.sfx", replacements(c.archive, changes));
        // Makes sure that there is something to undo. Without it, a rewrite that did nothing would
        // pass the final comparison.
        ASSERT_NE(read_file(dir / "a.sfx"), c.archive);

        write_file(dir / "kept", kept.front());
        // Stays open through the undo below, which reads the first sound's bytes from it.
        const sfx::File file(dir / "kept", sfx::File::Mode::Read);
        std::vector<sfx::Replacement> undo;
        for (std::size_t i = 0; i < c.changes.size(); ++i) {
            const std::uint32_t number = c.changes[i].first;
            // The whole old record is given back, not one derived from a format, so each of its
            // fields returns as it was. The bytes may outnumber the entry's length for the last
            // sound, which is how the trailing bytes get back.
            undo.push_back(
                {number, before.records[number],
                 i == 0 ? sfx::SoundBytes(file, 0, kept[i].size()) : sfx::SoundBytes(kept[i])});
        }
        sfx::RewriteArchive(dir / "a.sfx", undo);
        EXPECT_EQ(read_file(dir / "a.sfx"), c.archive);
    }
}

TEST(RewriteMany, BytesComeFromMemoryOpenFilesAndFilesOpenedWhenTheirTurnComes) {
    TempDir dir;
    const Bytes before = packed_archive({samples(10, 1), samples(20, 2), samples(30, 3)});
    write_file(dir / "a.sfx", before);
    // The samples of the two files sit behind 44 bytes of something else, as in a wave file.
    Bytes f1(44, 1), f2(44, 2);
    append(f1, samples(11, 11));
    append(f2, samples(22, 22));
    write_file(dir / "f1", f1);
    write_file(dir / "f2", f2);
    // This file is open before the rewrite starts, whereas f2 is handed over as a path.
    const sfx::File open(dir / "f1", sfx::File::Mode::Read);
    const Bytes m = samples(5, 33);
    const auto d0 = directory_of(before);
    // The offset of 44 skips the filler. Were it ignored, the ones and twos would turn up in the
    // archive in place of the samples.
    const std::vector<sfx::Replacement> reps{
        {0, sfx::ReplacedEntry(d0.records[0], kMono8, 11), sfx::SoundBytes(open, 44, 11)},
        {1, sfx::ReplacedEntry(d0.records[1], kMono8, 22), sfx::SoundBytes(dir / "f2", 44, 22)},
        {2, sfx::ReplacedEntry(d0.records[2], kMono8, 5), sfx::SoundBytes(m)}};
    sfx::RewriteArchive(dir / "a.sfx", reps);
    // The 16-byte header is carried over unchanged, as the number of sounds stays the same.
    Bytes want = slice(before, 0, 16);
    // The expected places follow from the new lengths: the directory ends at 100, then 100 + 11 =
    // 111 and 111 + 22 = 133.
    const std::vector<RECORD> recs{pcm_entry(11, 100), pcm_entry(22, 111), pcm_entry(5, 133)};
    for (RECORD r : recs) {
        // Applies the format to a copy of the entry. The length is passed in again unchanged and
        // the offset is already the final one.
        r = sfx::ReplacedEntry(r, kMono8, std::uint64_t(r.length));
        const auto rb = sfx::encode_record(r);
        want.insert(want.end(), rb.begin(), rb.end());
    }
    append(want, samples(11, 11));
    append(want, samples(22, 22));
    append(want, m);
    EXPECT_EQ(read_file(dir / "a.sfx"), want);
}

TEST(RewriteMany, TheStatusLineFollowsEachStep) {
    TempDir dir;
    // A gap before sound 0 and sounds between the replaced ones, all copied.
    write_file(dir / "a.sfx",
               archive_bytes({pcm_entry(4, 158), pcm_entry(6, 162), pcm_entry(8, 168),
                              pcm_entry(2, 176), pcm_entry(3, 178)},
                             samples(25, 1)));
    const Bytes before = read_file(dir / "a.sfx");
    // Sound 1 shrinks from 6 to 3 bytes and sound 3 grows from 2 to 9. The 2-byte gap and sound 0
    // come before them, sound 2 lies between them and sound 4 comes after.
    const Changes changes{{1, {samples(3, 5), kMono8}}, {3, {samples(9, 7), kMono8}}};
    std::vector<std::string> statuses;
    std::uint64_t total = 0;
    sfx::RewriteArchive(dir / "a.sfx", replacements(before, changes),
                        [&](const std::string& s, std::uint64_t, std::uint64_t all) {
                            // Progress may be reported several times within a step, so equal lines
                            // in a row count as one. A line that returns after another one is
                            // kept, which shows the alternation.
                            if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
                            total = all;
                        });
    // Copied bytes are "prior" up to the first new sound and "post" from then on, even between two
    // new sounds.
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Correcting and saving header.", "Saving prior data.",
                                        "Saving new data.", "Saving post data.", "Saving new data.",
                                        "Saving post data."}));
    // The total counts the data behind the directory and not the directory itself: 25 - 6 + 3 - 2
    // + 9 = 29 bytes.
    EXPECT_EQ(total, read_file(dir / "a.sfx").size() - sfx::directory_end(5));
}

TEST(RewriteMany, RefusesWhatItCannotWriteAndLeavesTheArchiveAsItWas) {
    TempDir dir;
    const Bytes before = packed_archive({samples(10, 1), samples(20, 2), samples(30, 3)});
    const auto d = directory_of(before);
    const Bytes ten = samples(10, 9), eleven = samples(11, 9);
    RECORD negative = d.records[0];
    // Set by hand, since an entry like this has to reach the rewrite directly to be tested.
    negative.length = -1;
    struct Case {
        const char* what;
        std::vector<sfx::Replacement> reps;
    };
    // Each case breaks one rule. The two replacements of sound 1 would each be fine alone, at 20
    // bytes as the entry says. Number 3 is one past the last sound, and the good replacement
    // before it must not be written either. Eleven bytes for an entry of 10 are refused because
    // sound 0 is not the last.
    const std::vector<Case> cases{
        {"a sound given twice",
         {{1, d.records[1], sfx::SoundBytes(samples(20, 4))},
          {1, d.records[1], sfx::SoundBytes(samples(20, 5))}}},
        {"a number past the end",
         {{0, d.records[0], sfx::SoundBytes(ten)}, {3, d.records[0], sfx::SoundBytes(ten)}}},
        {"more bytes than the entry says, not the last sound",
         {{0, d.records[0], sfx::SoundBytes(eleven)}}},
        {"fewer bytes than the entry says", {{2, d.records[2], sfx::SoundBytes(ten)}}},
        {"a negative length", {{0, negative, sfx::SoundBytes(ten)}}},
        {"a file that is not there", {{0, d.records[0], sfx::SoundBytes(dir / "gone", 0, 10)}}},
    };
    for (const Case& c : cases) {
        // Written anew for each case, so that a case which damaged the archive does not make the
        // later ones fail.
        write_file(dir / "a.sfx", before);
        EXPECT_THROW(sfx::RewriteArchive(dir / "a.sfx", c.reps), sfx::Error) << c.what;
        EXPECT_EQ(read_file(dir / "a.sfx"), before) << c.what;
        // A refused rewrite must not leave its temporary file behind either.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.sfx"}) << c.what;
    }
}

TEST(RewriteMany, NoReplacementsWriteNothing) {
    TempDir dir;
    const Bytes before = packed_archive({samples(10, 1)});
    write_file(dir / "a.sfx", before);
    const auto t = std::filesystem::last_write_time(sfx::to_path(dir / "a.sfx"));
    // The vector is spelled out so that the call picks the batch form. The current directory comes
    // back even though nothing is written.
    const auto d = sfx::RewriteArchive(dir / "a.sfx", std::vector<sfx::Replacement>{});
    EXPECT_EQ(d.records, directory_of(before).records);
    // Equal content would not be enough: an unchanged time shows that the same bytes were not
    // written again.
    EXPECT_EQ(std::filesystem::last_write_time(sfx::to_path(dir / "a.sfx")), t);
}

TEST(RewriteMany, SoundsThatTogetherPass2GiBAreRefused) {
    TempDir dir;
    // Three sparse sounds of 0.65 GB: each replaced by one 0.1 GB longer stays within the limit
    // alone, not all three together.
    const std::int32_t big = 650000000, start = std::int32_t(sfx::directory_end(3));
    write_file(dir / "a.sfx", archive_bytes({pcm_entry(big, start), pcm_entry(big, start + big),
                                             pcm_entry(big, start + 2 * big)},
                                            {}));
    set_size(dir / "a.sfx", std::uint64_t(start) + 3 * std::uint64_t(big));
    write_file(dir / "new", {});
    // One sparse file serves as the source of all three sounds, so the test needs hardly any disk
    // space.
    set_size(dir / "new", 750000000);
    std::vector<sfx::Replacement> reps;
    sfx::File in(dir / "a.sfx", sfx::File::Mode::Read);
    const auto dir0 = sfx::read_directory(in, "a.sfx");
    for (std::uint32_t k = 0; k < 3; ++k)
        reps.push_back({k, sfx::ReplacedEntry(dir0.records[k], kMono8, 750000000),
                        sfx::SoundBytes(dir / "new", 0, 750000000)});
    EXPECT_GT(sfx::RewrittenSize(dir0, in.size(), reps), sfx::kMaxArchiveSize);
    // The first replacement alone must pass, which shows that the refusal comes from the sum and
    // not from a single sound.
    EXPECT_LE(sfx::RewrittenSize(dir0, in.size(), std::span(reps).first(1)), sfx::kMaxArchiveSize);
    EXPECT_THROW(sfx::RewriteArchive(dir / "a.sfx", reps), sfx::Error);
    EXPECT_EQ(in.size(), std::uint64_t(start) + 3 * std::uint64_t(big));
    // No temporary file is left in the folder.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.sfx", "new"}));
}

#ifndef _WIN32 // POSIX resource limits and fork
// The new archive would be 100 + 20 + 3000000 + 3000000 = 6000120 bytes. At a limit of 4000000 the
// directory and both new sounds are already written, and the failure comes while the old sound 2
// is being copied. By then the temporary file is large, and it must be gone afterwards.
TEST(RewriteMany, AFailureHalfwayLeavesTheArchiveByteIdentical) {
    TempDir dir;
    const Bytes before = packed_archive({samples(3000000, 1), samples(10, 2), samples(3000000, 3)});
    write_file(dir / "a.sfx", before);
    const Changes changes{{0, {samples(20, 4), kMono8}}, {1, {samples(3000000, 5), kMono8}}};
    // The original is written before this call, as its 6000110 bytes would exceed the limit
    // themselves.
    EXPECT_EQ(
        exit_code_with_file_limit(
            4000000, [&] { sfx::RewriteArchive(dir / "a.sfx", replacements(before, changes)); }),
        3);
    EXPECT_EQ(read_file(dir / "a.sfx"), before);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.sfx"});
}
#endif
