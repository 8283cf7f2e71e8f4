// Keying a folder's files to sounds and planning the batch, before anything is written.
#include "Batch.h"
#include "Error.h"
#include "Index.h"
#include "Text.h"
#include "fixtures.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace fixtures;
using sfx::RECORD;

namespace {

// The characters become bytes one for one with no terminator added, so the "\r\n" line ends that
// three_sounds passes go out as written.
void write_text(const std::string& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

// The largest 64-bit value, 18446744073709551615. A number with too many digits is held at this
// value instead of wrapping round to a small one that might match a real sound.
const std::uint64_t kMax64 = ~std::uint64_t(0);

} // namespace

// The digits must be followed by the end of the name or by a dot, underscore, hyphen or blank:
// "12-x.wav" gives 12, "12abc.wav" gives nothing. Leading zeros don't count towards overflow, so a
// long run of them before 42 still gives 42.
TEST(Batch, ANameGivesANumberWhenItsStemStartsWithDigitsAndASeparator) {
    const std::vector<std::pair<const char*, std::optional<std::uint64_t>>> cases{
        {"0007.wav", 7},
        {"7", 7},
        {"0007_door slam.wav", 7},
        {"12-x.wav", 12},
        {"12 x.flac", 12},
        {"12.x.wav", 12},
        {"0007.WAV", 7},
        {"00000000000000000000000000042.wav", 42},
        {"99999999999999999999999.wav", kMax64},
        {"12abc.wav", std::nullopt},
        {"door.wav", std::nullopt},
        {"x12.wav", std::nullopt},
        {"_12.wav", std::nullopt},
        {".wav", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(sfx::number_in_name(name), number) << name;
}

TEST(Batch, NamesAreComparedWithoutCaseAndSurroundingBlanks) {
    // "caf\xe9" is Latin-1 in the index and UTF-8 in the file name: the same name.
    const std::vector<std::string> names{" Door Slam ", "bell", "BELL", "caf\xe9", ""};
    // The result holds positions in the list, counted from 0, and the blanks round the index name
    // are dropped before comparing.
    EXPECT_EQ(sfx::sounds_named(names, "door slam"), std::vector<std::uint32_t>{0});
    EXPECT_EQ(sfx::sounds_named(names, "\tDOOR SLAM"), std::vector<std::uint32_t>{0});
    // Duplicate names give every match in ascending order, which lets key_folder report an
    // ambiguous name instead of picking one.
    EXPECT_EQ(sfx::sounds_named(names, "bell"), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(sfx::sounds_named(names, "caf\xc3\xa9"), std::vector<std::uint32_t>{3});
    // The whole name must match; a prefix such as "door" doesn't find "Door Slam".
    EXPECT_EQ(sfx::sounds_named(names, "door"), std::vector<std::uint32_t>{});
    // A name that is blank after trimming finds nothing, even though the list holds an empty name
    // at position 4.
    EXPECT_EQ(sfx::sounds_named(names, " "), std::vector<std::uint32_t>{});
    // Read as the lists read index names: UTF-8 as it is, else Windows-1252 (0x80 is the euro).
    EXPECT_EQ(sfx::utf8_text("caf\xc3\xa9"), "caf\xc3\xa9");
    // The byte 0x80 can't start a UTF-8 character, so the whole text is read as Windows-1252, and
    // the 0xe9 after it becomes c3 a9 too.
    EXPECT_EQ(sfx::utf8_text("\x80 caf\xe9"), "\xe2\x82\xac caf\xc3\xa9");
}

// Case counts for no letter of any script: names are compared in Unicode's full case folding,
// so a file name in capitals finds the index name in any other case, "SS" finds "ß", a final
// sigma finds the medial one, and an index written in an 8-bit code page folds as what it reads.
TEST(Batch, NamesAreComparedInUnicodeCaseFolding) {
    struct Case {
        const char* index;
        const char* file;
        bool same;
    };
    // Several literals are split in two because a hex escape takes every hex digit that follows:
    // "\xa4fer" would swallow the f and no longer mean the byte a4.
    const std::vector<Case> cases{
        {"K\xc3\xa4"
         "fer Summen",
         "K\xc3\x84"
         "FER SUMMEN",
         true}, // Käfer / KÄFER
        {"K\xc3\xa4"
         "fer Summen",
         "k\xc3\xa4"
         "fer summen",
         true}, // as before
        {"K\xe4"
         "fer Summen",
         "K\xc3\x84"
         "FER SUMMEN",
         true}, // Windows-1252 index
        {"Stra\xc3\x9f"
         "e",
         "STRASSE", true}, // ß folds to ss
        {"\xce\x9f\xce\xb4\xcf\x8c\xcf\x82", "\xce\x9f\xce\x94\xce\x8c\xce\xa3",
         true}, // Οδός / ΟΔΌΣ
        {"\xd0\x97\xd0\xb2\xd1\x83\xd0\xba", "\xd0\xb7\xd0\x92\xd0\xa3\xd0\x9a",
         true}, // Звук / зВУК
        {"\xef\xac\x80"
         "ect",
         "FFECT", true}, // the ligature ﬀ
        {"\xc3\x89"
         "t\xc3\xa9",
         "\xc3\xa9"
         "T\xc3\x89",
         true}, // Été / éTÉ
        {"K\xc3\xa4"
         "fer",
         "Kafer", false}, // no accent is not folded away
        {"Stra\xc3\x9f"
         "e",
         "Strase", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.index) + " / " + c.file);
        EXPECT_EQ(sfx::name_key(c.index) == sfx::name_key(c.file), c.same);
        // The unrelated name at position 0 makes the expected match 1, so a lookup that just
        // returned the first position would fail.
        EXPECT_EQ(sfx::sounds_named({"other", c.index}, c.file),
                  c.same ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{});
    }
}

TEST(Batch, EveryFileOfTheFolderIsKeyedOrNamedAsAProblem) {
    TempDir dir;
    // Five sounds, numbered 0 to 4. "bell" stands at 2 and 3, so a file of that name can't be
    // keyed, while "click" is 4, the same sound that "4_x.wav" claims by number.
    const std::vector<std::string> names{"beep", "Door Slam", "bell", "bell", "click"};
    // The file in the subfolder and the one whose name starts with a dot appear in neither list
    // below: both are passed over without a problem.
    sfx::make_folders(dir / "in/sub");
    for (const char* name : {"0000.wav", " door slam .wav", "bell.wav", "nothing.wav", "0009.wav",
                             "4_x.wav", "click.wav", ".hidden.wav", "sub/0002.wav"})
        write_text(dir / (std::string("in/") + name), "x");
    const sfx::FolderKeys keys = sfx::key_folder(dir / "in", names);
    std::vector<std::pair<std::string, std::uint32_t>> files;
    for (const auto& f : keys.files)
        files.emplace_back(f.file_name, f.number);
    // Files come in order of sound number. Both claimants of sound 4 stay in the list although
    // their clash is also a problem, so a caller must look at the problems before using the files.
    EXPECT_EQ(files,
              (std::vector<std::pair<std::string, std::uint32_t>>{
                  {"0000.wav", 0}, {" door slam .wav", 1}, {"4_x.wav", 4}, {"click.wav", 4}}));
    const std::string in = dir / "in";
    // Problems with single files come first, in order of file name, and clashes between files
    // follow. Sound 9 is refused because the last of 5 sounds is number 4.
    EXPECT_EQ(keys.problems,
              (std::vector<std::string>{
                  sfx::join_path(in, "0009.wav") + ": there is no sound 9 (the archive holds 5)",
                  sfx::join_path(in, "bell.wav") + ": the name \"bell\" matches sounds 2 and 3",
                  sfx::join_path(in, "nothing.wav") +
                      ": matches no sound (the name \"nothing\" is neither a number nor a name "
                      "in the index file)",
                  sfx::join_path(in, "4_x.wav") + " and " + sfx::join_path(in, "click.wav") +
                      ": 2 files for sound 4"}));
}

#ifndef _WIN32
TEST(Batch, AFifoInTheFolderIsAProblemAndIsNeverOpened) {
    TempDir dir;
    sfx::make_folders(dir / "in");
    // Opening a FIFO for reading normally blocks until a writer appears, so code that opened this
    // one would hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "in/0001.wav").c_str(), 0600), 0);
    const sfx::FolderKeys keys = sfx::key_folder(dir / "in", {"a", "b"});
    EXPECT_TRUE(keys.files.empty());
    EXPECT_EQ(keys.problems,
              std::vector<std::string>{(dir / "in/0001.wav") + ": not a regular file"});
}
#endif

// Without a folder there is nothing to list problems about, so this throws, unlike a bad file
// inside a folder.
TEST(Batch, AMissingFolderIsAnError) {
    TempDir dir;
    EXPECT_THROW(sfx::key_folder(dir / "none", {"a"}), sfx::Error);
}

namespace {

// Writes a.sfx with three 16-bit mono sounds and a.txt naming them.
void three_sounds(const TempDir& dir) {
    // The sounds are 10, 20 and 30 bytes long; the size sums in the tests below rest on these
    // lengths.
    write_file(dir / "a.sfx", packed_archive({samples(10, 1), samples(20, 2), samples(30, 3)}));
    // Line order ties names to sounds: beep is 0, sweep is 1, noise is 2.
    write_text(dir / "a.txt", "beep\r\nsweep\r\nnoise\r\n");
    sfx::make_folders(dir / "in");
}

} // namespace

TEST(Batch, APlanTakesEachWaveAsTheSingleReplaceWouldAndWritesThemInOneRewrite) {
    TempDir dir;
    three_sounds(dir);
    // Kept because apply_plan rewrites a.sfx in place; the same starting bytes are needed later
    // for b.sfx.
    const Bytes before = read_file(dir / "a.sfx");
    // An 18-byte "fmt " with an extra size of 3, and one of 16 bytes (extra size 0).
    write_file(dir / "in/NOISE.wav",
               riff_wave({chunk("fmt ", fmt_body(1, 2, 8000, 8, 3)), chunk("LIST", Bytes(5)),
                          chunk("data", samples(7, 40))}));
    write_file(dir / "in/0000_first.wav", canonical_wave(samples(12, 41), 1, 44100, 16));
    const sfx::Plan plan = sfx::plan_folder(
        dir / "a.sfx", dir / "in", [](const sfx::KeyedFile& f, const RECORD& old, sfx::Scratch&) {
            return sfx::prepare_wave(f, old);
        });
    // The message is only evaluated when the assertion fails, so front() isn't called on an empty
    // list.
    ASSERT_TRUE(plan.problems.empty()) << plan.problems.front();
    ASSERT_EQ(plan.sounds.size(), 2u);
    EXPECT_EQ(plan.sounds[0].number, 0u);
    EXPECT_EQ(plan.sounds[0].name, "beep");
    // The place in the plan isn't the sound's number: sound 1 has no file, so sound 2 comes
    // second.
    EXPECT_EQ(plan.sounds[1].number, 2u);
    EXPECT_EQ(plan.sounds[1].name, "noise");
    EXPECT_EQ(plan.sounds[1].sound.entry.unk, 3);
    EXPECT_EQ(plan.sounds[0].sound.entry.unk, 0);
    // Sound 0 grows from 10 to 12 bytes (+2) and sound 2 shrinks from 30 to 7 (-23), so the
    // archive ends 21 bytes smaller.
    EXPECT_EQ(plan.size_after, before.size() + 2 - 23);
    sfx::apply_plan(plan);

    write_file(dir / "b.sfx", before);
    // The reference is built by replacing one sound at a time with the same formats and bytes.
    // Equal files show that the batch gives the same directory and data as two single rewrites.
    sfx::RewriteArchive(dir / "b.sfx", 0, sfx::WaveFormat{1, 1, 44100, 88200, 2, 16, 0},
                        samples(12, 41));
    sfx::RewriteArchive(dir / "b.sfx", 2, sfx::WaveFormat{1, 2, 8000, 16000, 2, 8, 3},
                        samples(7, 40));
    EXPECT_EQ(read_file(dir / "a.sfx"), read_file(dir / "b.sfx"));
}

TEST(Batch, EveryProblemIsListedAndNothingIsWritten) {
    TempDir dir;
    three_sounds(dir);
    const Bytes before = read_file(dir / "a.sfx");
    // Format tag 3 is floating point, which prepare_wave refuses since it takes PCM only.
    write_file(dir / "in/0000.wav",
               riff_wave({chunk("fmt ", fmt_body(3, 1, 8000, 32)), chunk("data", samples(8, 1))}));
    write_file(dir / "in/sweep.wav",
               riff_wave({chunk("fmt ", fmt_body(1, 1, 8000, 8)), chunk("data", Bytes{})}));
    // This file is good; it shows that one usable sound isn't written while others have problems.
    write_file(dir / "in/0002.wav", canonical_wave(samples(4, 2), 1, 8000, 8));
    write_text(dir / "in/readme.txt", "hello");
    const sfx::Plan plan = sfx::plan_folder(
        dir / "a.sfx", dir / "in", [](const sfx::KeyedFile& f, const RECORD& old, sfx::Scratch&) {
            return sfx::prepare_wave(f, old);
        });
    const std::string in = dir / "in";
    // Problems from keying the folder come before those from preparing the sounds, which follow in
    // order of sound number. That is why readme.txt precedes 0000.wav.
    EXPECT_EQ(plan.problems,
              (std::vector<std::string>{
                  sfx::join_path(in, "readme.txt") +
                      ": matches no sound (the name \"readme\" is neither a number nor a name in "
                      "the index file)",
                  sfx::join_path(in, "0000.wav") + ": Not a PCM file",
                  sfx::join_path(in, "sweep.wav") + ": Chunk has no data"}));
    EXPECT_THROW(sfx::apply_plan(plan), sfx::Error);
    EXPECT_EQ(read_file(dir / "a.sfx"), before);
}

TEST(Batch, AnEmptyFolderIsAProblem) {
    TempDir dir;
    three_sounds(dir);
    // The callback can return an empty sound because the folder holds no file to prepare.
    const sfx::Plan plan = sfx::plan_folder(
        dir / "a.sfx", dir / "in",
        [](const sfx::KeyedFile&, const RECORD&, sfx::Scratch&) { return sfx::PreparedSound{}; });
    EXPECT_EQ(plan.problems,
              std::vector<std::string>{(dir / "in") + ": no files to replace sounds with"});
}

TEST(Batch, SoundsMadeOnTheWayLieInTheScratchFile) {
    TempDir dir;
    three_sounds(dir);
    write_text(dir / "in/0001.any", "x");
    write_text(dir / "in/0002.any", "y");
    // A stand-in for a conversion: each file becomes 5 bytes of its own in the scratch file.
    const sfx::Plan plan =
        sfx::plan_folder(dir / "a.sfx", dir / "in",
                         [](const sfx::KeyedFile& f, const RECORD& old, sfx::Scratch& scratch) {
                             // The sound's number seeds the bytes, so the two made sounds differ
                             // and a mix-up between them would show.
                             const Bytes made = samples(5, f.number);
                             // The bytes are written at the current end first, and added(5) then
                             // gives the range that the plan keeps for them. The second sound must
                             // land after the first, not over it.
                             scratch.file().write_at(scratch.end(), made);
                             sfx::PreparedSound sound;
                             sound.entry = sfx::ReplacedEntry(old, {1, 1, 8000, 8000, 1, 8, 0}, 5);
                             sound.bytes = scratch.added(5);
                             return sound;
                         });
    ASSERT_TRUE(plan.problems.empty());
    // plan_folder has returned by now, so the plan itself has to keep the scratch bytes readable
    // until they are copied into the archive.
    sfx::apply_plan(plan);
    const Bytes after = read_file(dir / "a.sfx");
    // Offsets are read from the new directory, as shrinking sounds can move the data behind them.
    const auto d = sfx::decode_directory(after, after.size(), "a.sfx");
    for (std::uint32_t k : {1u, 2u})
        EXPECT_EQ(
            Bytes(after.begin() + d.records[k].offset, after.begin() + d.records[k].offset + 5),
            samples(5, k));
}
