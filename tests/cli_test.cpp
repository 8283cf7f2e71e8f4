// sfxtool: exit codes and messages, list as a table and as JSON, unpack's default folder, pack,
// and check on archives laid out in every way, all on real files in a temporary folder.
#include "App.h"
#include "Listing.h"
#include "ProgressBar.h"
#include "Record.h"
#include "Wav.h"
#include "cli_fixture.h"
#include "fixtures.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

// ---- exit codes and messages -------------------------------------------------------------------

TEST_F(CliTest, MissingArchiveIsOneLineNamingTheFileAndExitOne) {
    // The parent folder is missing too, so the open fails, and a command that made folders before
    // opening the archive would leave "nowhere" behind as proof.
    const std::string missing = path("nowhere/none.sfx");
    for (const char* command : {"list", "unpack", "check"}) {
        SCOPED_TRACE(command);
        const Outcome r = run({command, missing});
        EXPECT_EQ(r.code, 1);
        // Searching backwards from position 0 can match only at the very start, so comparing with
        // 0 means "begins with". Whatever follows the file name in the message is left open.
        EXPECT_EQ(r.err.rfind("sfxtool: Cannot open file " + missing, 0), 0u) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "unpack made its folder for a missing archive";
}

// Exit code 2 is for a command line that makes no sense, and 1 for a sensible one that could not
// be carried out.
TEST_F(CliTest, UsageErrorsExitTwoWithOneLine) {
    const std::string archive = path("a.sfx");
    // A valid archive without sounds, so the cases that name it can fail only on their arguments
    // and not on the file.
    fixtures::write_file(archive, archive_bytes({}, data(0)));
    // In turn: no command, an unknown one, a missing operand, an unknown option, an option without
    // its value, one operand too many, then missing operands for the other commands and an unknown
    // option in place of a command.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"frobnicate"},
        {"list"},
        {"list", archive, "--bogus"},
        {"list", archive, "--index"},
        {"list", archive, "extra"},
        {"unpack"},
        {"pack", path("folder")},
        {"check"},
        {"--bogus"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.rfind("sfxtool: ", 0), 0u) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

#ifndef _WIN32 // FIFOs and devices by their POSIX names; Windows devices are in windows_test
// A FIFO given as an archive or a wave would block every command forever; a FIFO or device as
// pack's output would be swallowed or replaced. Each is refused at once, in one line naming it.
TEST_F(CliTest, InputsAndOutputsThatAreNotRegularFilesAreRefusedAtOnce) {
    // This archive, n.wav and the waves folder are in order, so in each case below the odd file is
    // the only thing to refuse.
    const std::string archive = path("a.sfx");
    fixtures::write_file(archive, fixtures::packed_archive({data(10)}));
    fixtures::write_file(path("n.wav"), fixtures::canonical_wave(data(4), 1, 8000, 8));
    write_waves(path("waves"), {{1, 8000, 8, 10}});
    // Nothing opens the other end of these FIFOs, so a plain blocking open for reading would wait
    // without end.
    ASSERT_EQ(::mkfifo(path("f.sfx").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("f.wav").c_str(), 0600), 0);
    // The second half of each pair is the path the message must name. With two files on the
    // command line, as in replace, this tells whether the right one was blamed.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"list", path("f.sfx")}, path("f.sfx")},
        {{"check", path("f.sfx")}, path("f.sfx")},
        {{"unpack", path("f.sfx"), path("out")}, path("f.sfx")},
        {{"replace", path("f.sfx"), "0", path("n.wav")}, path("f.sfx")},
        {{"replace", archive, "0", path("f.wav")}, path("f.wav")},
        {{"replace", archive, "0", "/dev/zero"}, "/dev/zero"},
        {{"list", "/dev/zero"}, "/dev/zero"},
        {{"pack", path("waves"), path("f.sfx")}, path("f.sfx")},
        {{"pack", path("waves"), "/dev/null"}, "/dev/null"},
    };
    ::alarm(30); // a hang ends the test here instead of at ctest's timeout
    for (const auto& [args, name] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    }
    ::alarm(0);
    // Pack could also get rid of the FIFO by putting a finished archive in its place. It is still
    // not a regular file, so that did not happen.
    EXPECT_FALSE(fs::is_regular_file(path("f.sfx")));
    // Unpack was given this folder, and refused its input before making it.
    EXPECT_FALSE(fs::exists(dir / "out"));
}
#endif

TEST_F(CliTest, HelpAndVersionExitZeroOnStdout) {
    // The expected text is a fragment looked up anywhere in stdout, so help may be reworded as
    // long as these words stay.
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"--help"}, "Usage: sfxtool"},     {{"-h"}, "Subcommands:"},
        {{"list", "--help"}, "--json"},     {{"unpack", "--help"}, "DIR"},
        {{"pack", "--help"}, "ARCHIVE"},    {{"check", "-h"}, "ARCHIVE"},
        {{"--version"}, "sfxtool 1.0.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// The listing itself succeeds here. The failure has to be noticed from the state of the output
// stream, or a cut-off listing would end with exit code 0.
TEST_F(CliTest, OutputThatCannotBeWrittenIsAFailure) {
    fixtures::write_file(path("a.sfx"), archive_bytes({pcm_entry(2, data_start(1))}, data(2)));
    std::ostringstream out, err;
    out.setstate(std::ios::badbit); // as std::cout is after writing to /dev/full
    // The tool is called directly because run() makes its own working stream and gives no way to
    // break it beforehand.
    EXPECT_EQ(sfxtool::run_sfxtool({"list", path("a.sfx")}, out, err), 1);
    EXPECT_EQ(err.str(), "sfxtool: Cannot write the output\n");
}

TEST_F(CliTest, DamagedArchivesAreRefusedNamingTheFile) {
    // With one entry the samples begin at 16 + 28 = 44, the header plus one directory entry.
    const std::int32_t d1 = data_start(1);
    // The third argument of archive_bytes sets the stated count. A count of 1000 needs 16 + 28000
    // bytes ahead of the samples, yet the file has 56. The huge count times 28 does not fit in 32
    // bits, so a narrow product would wrap. In the last case 20 bytes from offset 44 end at 64,
    // past the file's 54.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"shorter than its header", {1, 0, 0, 0, 99, 0}},
        {"count past the file", archive_bytes({}, data(40), 1000)},
        {"huge count", archive_bytes({}, data(0), 0xFFFFFFFEu)},
        {"negative length", archive_bytes({pcm_entry(-1, d1)}, data(10))},
        {"negative offset", archive_bytes({pcm_entry(4, -8)}, data(10))},
        {"range past the end", archive_bytes({pcm_entry(20, d1)}, data(10))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = path("damaged.sfx");
        fixtures::write_file(archive, c.bytes);
        // All three commands get the same bytes, so none of them may be more lenient about a
        // directory than the others.
        for (const char* command : {"list", "unpack", "check"}) {
            SCOPED_TRACE(command);
            const Outcome r = run({command, archive});
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err.rfind("sfxtool: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(archive), std::string::npos) << r.err;
            EXPECT_EQ(lines(r.err), 1u) << r.err;
        }
        // "Wave" beside the archive is where unpack writes when no folder is given. The directory
        // must be found bad before that folder is made.
        EXPECT_FALSE(fs::exists(dir / "Wave")) << "unpack wrote for a damaged archive";
    }
}

// ---- list --------------------------------------------------------------------------------------

TEST_F(CliTest, ListShowsOneRowPerSoundWithNamesFromTheIndexBesideIt) {
    // Third entry: no byte rate and no rate, so no duration; its name repeats the last line read.
    const std::int32_t d = data_start(3);
    // Sounds lie at 100, 100 + 4410 = 4510 and 4510 + 2205 = 6715. The first lasts 4410 / 44100 =
    // 0.1 s and the second 2205 / 22050 = 0.1 s, as the table below shows.
    fixtures::write_file(path("Sounds.SFX"), archive_bytes({pcm_entry(4410, d),
                                                            pcm_entry(2205, d + 4410, 2, 11025, 8),
                                                            {100, d + 6615, 2, 1, 0, 0, 0, 8, 0}},
                                                           data(6715)));
    // The index is found although its name differs from the archive's in case. Its CR LF line ends
    // must not become part of the names, and its two lines have to serve three sounds.
    write_text(path("SOUNDS.TXT"), "beep\r\nnoise burst\r\n");

    const Outcome r = run({"list", path("Sounds.SFX")});
    EXPECT_EQ(r.code, 0) << r.err;
    // The whole table is compared, so column widths, alignment and the number of decimals are
    // fixed here. A change to the layout has to change this text.
    EXPECT_EQ(r.out, "#  name         length  offset  format  channels   rate  bits  duration\n"
                     "0  beep           4410     100       1         1  22050    16     0.100\n"
                     "1  noise burst    2205    4510       1         2  11025     8     0.100\n"
                     "2  noise burst     100    6715       2         1      0     8     0.000\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, ListNamesComeFromIndexOptionOrAreEmpty) {
    fixtures::write_file(path("x.sfx"), archive_bytes({pcm_entry(2, data_start(1))}, data(2)));
    write_text(path("other.txt"), "from option\n");
    write_text(path("x.txt"), "from beside\n");
    // Order matters: the last case deletes x.txt, and nothing puts it back, so a case that needs
    // the file beside the archive must come before it.
    const struct {
        std::vector<std::string> extra;
        bool keep_beside;
        std::string name;
    } cases[] = {
        {{}, true, "\"from beside\""},
        {{"--index", path("other.txt")}, true, "\"from option\""},
        {{}, false, "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.keep_beside) fs::remove(dir / "x.txt");
        std::vector<std::string> args{"list", path("x.sfx"), "--json"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        // The quotes and the comma are part of the search, so the name has to match whole and not
        // just as the start of a longer one.
        EXPECT_NE(r.out.find("\"name\": " + c.name + ","), std::string::npos) << r.out;
    }
    // An index asked for by name must exist. Only the one looked for beside the archive may be
    // absent, which gives empty names as in the last case above.
    const Outcome missing = run({"list", path("x.sfx"), "--index", path("none.txt")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find(path("none.txt")), std::string::npos) << missing.err;
}

// Names that are not UTF-8 (an index written on Windows) are read as Windows-1252 unless a code
// page is chosen, by option or by SFX_INDEX_ENCODING; the option wins. An unknown name is refused.
TEST_F(CliTest, ListReadsIndexNamesInTheChosenCodePage) {
    fixtures::write_file(path("z.sfx"), archive_bytes({pcm_entry(2, data_start(1))}, data(2)));
    write_text(path("z.txt"), "Zvuk \xE8\xF8\x9E\n"); // "Zvuk čřž" in Windows-1250
    // The same bytes E8 F8 9E read in two ways: è ø ž in Windows-1252 and č ř ž in Windows-1250,
    // written here as UTF-8. The last letter is the same in both, so the first two tell the code
    // pages apart.
    const std::string cp1252 = "Zvuk \xC3\xA8\xC3\xB8\xC5\xBE",
                      cp1250 = "Zvuk \xC4\x8D\xC5\x99\xC5\xBE";
    // A null environment stands for no setting. The last case sets the variable and the option
    // against each other: "auto" on the command line brings back the Windows-1252 reading.
    const struct {
        const char* environment;
        std::vector<std::string> extra;
        std::string name;
    } cases[] = {
        {nullptr, {}, cp1252},
        {nullptr, {"--index-encoding", "windows-1250"}, cp1250},
        {"cp1250", {}, cp1250},
        {"windows-1250", {"--index-encoding", "auto"}, cp1252},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set afresh for every case, because the variable belongs to the whole process and the
        // previous case's value would otherwise still apply.
        fixtures::set_environment("SFX_INDEX_ENCODING", c.environment);
        std::vector<std::string> args{"list", path("z.sfx")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("0  " + c.name + "  "), std::string::npos) << r.out;
        args.push_back("--json");
        r = run(args);
        EXPECT_NE(r.out.find("\"name\": \"" + c.name + "\""), std::string::npos) << r.out;
    }
    // Cleared first, so that the refusal below can come only from the option.
    fixtures::set_environment("SFX_INDEX_ENCODING", nullptr);
    const Outcome bad = run({"list", path("z.sfx"), "--index-encoding", "klingon"});
    // A bad name in the option is a usage error, and the message offers names that would work.
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("windows-1250"), std::string::npos) << bad.err;
    fixtures::set_environment("SFX_INDEX_ENCODING", "klingon");
    const Outcome badEnvironment = run({"list", path("z.sfx")});
    // Cleared as soon as the run is over, so that later tests in this process do not inherit the
    // bad name.
    fixtures::set_environment("SFX_INDEX_ENCODING", nullptr);
    // The command line was correct this time, so the code is 1, and the message quotes the
    // variable with its value to show where the bad name came from.
    EXPECT_EQ(badEnvironment.code, 1);
    EXPECT_NE(badEnvironment.err.find("SFX_INDEX_ENCODING=klingon"), std::string::npos)
        << badEnvironment.err;
}

TEST_F(CliTest, ListJsonIsOneArrayWithEveryField) {
    const std::int32_t d = data_start(2);
    // The fields are length, offset, format, channels, rate, byte rate, block align, bits and
    // extra. With a byte rate of 0 the duration comes from 8000 * 4 = 32000 bytes a second: 3 /
    // 32000 is 0.000094 to six places. The extra value 0x12345 is 74565, too big for 16 bits, so a
    // narrowed field would show.
    RECORD odd{3, d + 8, 2, 2, 8000, 0, 4, 16, 0x12345};
    fixtures::write_file(path("j.sfx"),
                         archive_bytes({pcm_entry(8, d, 2, 44100, 16), odd}, data(11)));
    // A quote and a backslash in the names would break the JSON if they were copied as they are.
    write_text(path("j.txt"), "say \"hi\"\nback\\slash\n");

    const Outcome r = run({"list", path("j.sfx"), "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Offsets are 72 (16 + 2 * 28) and 72 + 8 = 80. The first duration is 8 / 176400, printed as
    // 0.000045.
    EXPECT_EQ(r.out,
              "[\n"
              "  {\"number\": 0, \"name\": \"say \\\"hi\\\"\", \"length\": 8, \"offset\": 72, "
              "\"format\": 1, \"channels\": 2, \"rate\": 44100, \"avg_bytes_per_sec\": 176400, "
              "\"block_align\": 4, \"bits\": 16, \"extra\": 24932, \"duration\": 0.000045},\n"
              "  {\"number\": 1, \"name\": \"back\\\\slash\", \"length\": 3, \"offset\": 80, "
              "\"format\": 2, \"channels\": 2, \"rate\": 8000, \"avg_bytes_per_sec\": 0, "
              "\"block_align\": 4, \"bits\": 16, \"extra\": 74565, \"duration\": 0.000094}\n"
              "]\n");

    // No sounds is still a complete JSON document, so a reader can parse the output without a
    // special case.
    fixtures::write_file(path("empty.sfx"), archive_bytes({}, data(0)));
    EXPECT_EQ(run({"list", path("empty.sfx"), "--json"}).out, "[]\n");
}

TEST(CliListing, DurationNeverDividesByZero) {
    // The sixth field is the byte rate and the seventh the block align. The first record gives
    // 44100 / 44100 = 1 s; the second has no byte rate and falls back to 22050 * 2 = 44100, giving
    // the same. If that product is 0 too, the duration is 0.
    const struct {
        RECORD record;
        double seconds;
    } cases[] = {
        {{44100, 0, 1, 1, 22050, 44100, 2, 16, 0}, 1.0},      // from the byte rate
        {{44100, 0, 1, 1, 22050, 0, 2, 16, 0}, 1.0},          // no byte rate: rate * block align
        {{44100, 0, 1, 1, 22050, -5, 2, 16, 0}, 1.0},         // a negative byte rate is no rate
        {{44100, 0, 1, 1, 0, 0, 2, 16, 0}, 0.0},              // nothing to go by
        {{44100, 0, 1, 1, 22050, 0, 0, 16, 0}, 0.0},          // block align 0
        {{0, 0, 1, 1, 22050, 44100, 2, 16, 0}, 0.0},          // no samples
        {{0x7fffffff, 0, 1, 2, 1, 1, 1, 8, 0}, 2147483647.0}, // no overflow
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(sfxtool::duration_seconds(c.record), c.seconds);
}

TEST(CliListing, JsonStringsAreAlwaysValidUtf8) {
    // A byte that is not part of valid UTF-8 is written as the escape of its own value, one escape
    // per byte, so a damaged name still shows which bytes it had. The strings holding control
    // bytes carry a length because a NUL would end a plain literal.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "\"\""},
        {"plain name", "\"plain name\""},
        {"q\"b\\s", "\"q\\\"b\\\\s\""},
        {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {std::string("\0z", 2), "\"\\u0000z\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x8A",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x8A\""},
        {"caf\xE9", "\"caf\\u00e9\""},                            // Latin-1 byte on its own
        {"\xC3", "\"\\u00c3\""},                                  // cut-off sequence
        {"\xC0\xAF", "\"\\u00c0\\u00af\""},                       // overlong '/'
        {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},            // surrogate
        {"\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""}, // past U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(sfxtool::json_string(c.in), c.out);
    // This is for names shown on a terminal, where an escape sequence such as ESC [2J would clear
    // the screen. Control characters become question marks and the harmless rest stays.
    EXPECT_EQ(sfxtool::printable_name("a\x1b[2Jb\a"), "a?[2Jb?");
    // C1 controls (CSI is U+009B), stray bytes and cut sequences; other UTF-8 passes.
    EXPECT_EQ(sfxtool::printable_name("a\xC2\x9B"
                                      "2Jb"),
              "a?2Jb");
    // Here 9B stands alone and E2 82 lacks its third byte. Each of these bytes gets its own
    // question mark.
    EXPECT_EQ(sfxtool::printable_name("\x9B"
                                      "2J\xE2\x82"),
              "?2J??");
    EXPECT_EQ(sfxtool::printable_name("T\xC3\xBCr \xE2\x82\xAC"), "T\xC3\xBCr \xE2\x82\xAC");
}

// ---- unpack and pack ---------------------------------------------------------------------------

TEST_F(CliTest, UnpackMakesTheWaveFolderBesideTheArchiveOrTheOneGiven) {
    const std::int32_t d = data_start(2);
    // The first sound takes bytes 72 to 77 and the second 78 to 81, so mixed-up offsets would give
    // the second file the wrong samples.
    const auto bytes = archive_bytes({pcm_entry(6, d), pcm_entry(4, d + 6, 2, 11025, 8)}, data(10));
    fs::create_directories(dir / "game" / "sfx");
    const std::string archive = path("game/sfx/a.sfx");
    fixtures::write_file(archive, bytes);
    // The default folder goes beside the archive and not into the current folder. A given folder
    // is made together with its missing parents.
    const struct {
        std::vector<std::string> args;
        fs::path folder;
    } cases[] = {
        {{"unpack", archive}, dir / "game" / "sfx" / "Wave"},
        {{"unpack", archive, path("out/deep/er")}, dir / "out" / "deep" / "er"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "Unpacked 2 sounds into " + c.folder.string() + "\n");
        EXPECT_EQ(r.err, "") << "no progress bar when stderr is not a terminal";
        // A canonical wave has 44 bytes ahead of its samples. These are ASSERTs because the
        // comparison below steps 44 bytes into the file and must not run past the end of a shorter
        // one.
        ASSERT_EQ(fs::file_size(c.folder / "0000.wav"), 44u + 6);
        ASSERT_EQ(fs::file_size(c.folder / "0001.wav"), 44u + 4);
        const auto wave = fixtures::read_file((c.folder / "0001.wav").string());
        EXPECT_EQ(std::vector<std::uint8_t>(wave.begin() + 44, wave.end()),
                  std::vector<std::uint8_t>(bytes.begin() + d + 6, bytes.end()));
    }
    // A second run replaces the files of the same names.
    EXPECT_EQ(run({"unpack", archive}).code, 0);
}

TEST_F(CliTest, PackThenCheckSaysPackedAndUnpackGivesTheSameFiles) {
    // The sounds differ in channels, rate, bits and length, so entries that were swapped or shared
    // a format would show. The length 7 is odd on purpose.
    write_waves(path("in"), {{1, 22050, 16, 100}, {2, 44100, 16, 52}, {1, 11025, 8, 7}});
    const std::string archive = path("new.sfx");

    const Outcome packed = run({"pack", (dir / "in").string(), archive});
    EXPECT_EQ(packed.code, 0) << packed.err;
    EXPECT_EQ(packed.out, "Packed 3 sounds into " + archive + "\n");
    // 16 + 84 + 159 = 259 bytes: the samples follow one another with no padding, even after the
    // odd length.
    EXPECT_EQ(fs::file_size(archive), 16u + 3 * 28 + 100 + 52 + 7);

    const Outcome checked = run({"check", archive});
    EXPECT_EQ(checked.code, 0) << checked.err;
    EXPECT_NE(checked.out.find("3 sounds in 259 bytes."), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("The sounds are packed"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("It is a sound archive."), std::string::npos) << checked.out;

    ASSERT_EQ(run({"unpack", archive, path("back")}).code, 0);
    // Whole files can be compared because the inputs already have the canonical form unpack
    // writes. A wave with further chunks need not come back byte for byte.
    for (const char* name : {"0000.wav", "0001.wav", "0002.wav"})
        EXPECT_EQ(fixtures::read_file(path("back/") + name),
                  fixtures::read_file(path("in/") + name))
            << name;
}

TEST_F(CliTest, PackRefusesAFolderThatIsNotThere) {
    // A plain file exists but cannot be read as a folder, so a mere test for existence would let
    // it through.
    write_text(path("plain"), "not a folder");
    for (const char* name : {"missing", "plain"}) {
        SCOPED_TRACE(name);
        const Outcome r = run({"pack", path(name), path("out.sfx")});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.rfind("sfxtool: Cannot open folder " + path(name), 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.sfx"));
    }
}

TEST_F(CliTest, PackRefusesAFolderWithoutTheFirstSoundAndWritesNothing) {
    // Pack stops at the first missing number: without 0000.wav it would write an archive with no
    // sounds, over an existing one too.
    fs::create_directories(dir / "empty");
    write_waves(path("gap"), {{1, 8000, 8, 4}, {1, 8000, 8, 4}});
    // Leaves only 0001.wav, so the folder is not empty and still has no first sound.
    fs::remove(dir / "gap" / "0000.wav");
    const Bytes before = fixtures::packed_archive({data(10)});
    fixtures::write_file(path("old.sfx"), before);
    for (const char* folder : {"empty", "gap"}) {
        // The new name shows that nothing is created, the old one that nothing is overwritten.
        for (const char* archive : {"new.sfx", "old.sfx"}) {
            SCOPED_TRACE(std::string(folder) + " into " + archive);
            const Outcome r = run({"pack", path(folder), path(archive)});
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "sfxtool: no 0000.wav in " + path(folder) + ": nothing to pack\n");
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(fs::exists(dir / "new.sfx"));
            EXPECT_EQ(fixtures::read_file(path("old.sfx")), before);
            // Listing the whole folder also catches a temporary file left behind under some other
            // name.
            EXPECT_EQ(fixtures::names_in(tmp.path()),
                      (std::vector<std::string>{"empty", "gap", "old.sfx"}));
        }
    }
}

// ---- check -------------------------------------------------------------------------------------

TEST_F(CliTest, CheckTellsTheLayoutAndAcceptsOnlySoundArchives) {
    // Samples may begin at 72 here. The case with three entries adds 28 to this, for the extra
    // directory entry.
    const std::int32_t d = data_start(2);
    // Gaps and trailing bytes are accepted; sounds out of order, sharing bytes or reaching into
    // the directory are not. In "gap between" the first sound ends at 72 + 10 = 82 and the next
    // starts at 84. In "empty entry out of order" entry 0 covers 100 to 109 and entry 1 starts at
    // 100: it has no bytes to share, but it still breaks the order.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int code;
        std::string sentence;
    } cases[] = {
        {"packed", archive_bytes({pcm_entry(10, d), pcm_entry(6, d + 10)}, data(16)), 0,
         "The sounds are packed"},
        {"no sounds", archive_bytes({}, data(0)), 0, "The sounds are packed"},
        {"gap between", archive_bytes({pcm_entry(10, d), pcm_entry(6, d + 12)}, data(18)), 0,
         "unused bytes between or after them.\nEntry 1 starts at 84 instead of 82.\n"},
        {"gap before", archive_bytes({pcm_entry(10, d + 4), pcm_entry(6, d + 14)}, data(20)), 0,
         "unused bytes"},
        {"bytes after", archive_bytes({pcm_entry(10, d), pcm_entry(6, d + 10)}, data(19)), 0,
         "3 bytes follow the last sound."},
        {"out of order", archive_bytes({pcm_entry(10, d + 6), pcm_entry(6, d)}, data(16)), 1,
         "The sounds are not in directory order.\nEntry 1 lies before the end of an entry listed "
         "ahead of it.\n"},
        {"empty entry out of order",
         archive_bytes({pcm_entry(10, d + 28), pcm_entry(0, d + 28), pcm_entry(6, d + 38)},
                       data(16)),
         1, "Entry 1 lies before the end of an entry listed ahead of it."},
        {"overlapping", archive_bytes({pcm_entry(10, d), pcm_entry(6, d + 8)}, data(14)), 1,
         "Some sounds share bytes."},
        {"inside the directory",
         archive_bytes({pcm_entry(10, d - 4), pcm_entry(6, d + 6)}, data(12)), 1,
         "Entry 0 starts inside the directory (offset 68)."},
        {"same sound twice", archive_bytes({pcm_entry(10, d), pcm_entry(10, d)}, data(10)), 1,
         "Some sounds share bytes.\nEntries 0 and 1 share bytes.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = path("c.sfx");
        fixtures::write_file(archive, c.bytes);
        const Outcome r = run({"check", archive});
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.out.find(c.sentence), std::string::npos) << r.out;
        // The closing sentence and the exit code must agree, since scripts go by one and people by
        // the other.
        EXPECT_NE(r.out.find(c.code == 0 ? "It is a sound archive." : "It is not a sound archive."),
                  std::string::npos)
            << r.out;
        // A verdict of "not a sound archive" is a result and not an error, so it goes to stdout
        // although the exit code is 1.
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CliTest, CheckReportsADamagedDirectory) {
    const std::string archive = path("short.sfx");
    // The header claims 5 entries, which need 16 + 140 = 156 bytes, but the file has 16 + 20 = 36.
    fixtures::write_file(archive, archive_bytes({}, data(20), 5));
    const Outcome r = run({"check", archive});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, archive + " (36 bytes): the header or the directory is damaged.\n"
                               "It is not a sound archive.\n");
    // Unlike a bad layout, a directory that cannot be read is also reported on stderr, besides the
    // verdict on stdout.
    EXPECT_EQ(r.err.rfind("sfxtool: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(archive), std::string::npos) << r.err;
}

// ---- progress bar ------------------------------------------------------------------------------

TEST(CliProgressBar, DrawsOnlyWhenEnabledAndEndsItsLine) {
    using std::chrono::milliseconds;
    {
        std::ostringstream err;
        // The delay is 0, so the silence can come only from the bar being disabled.
        sfxtool::ProgressBar bar(err, false, "Packing", milliseconds(0));
        bar.update(1, 2);
        bar.finish();
        EXPECT_EQ(err.str(), "") << "not a terminal";
    }
    {
        std::ostringstream err;
        // The delay of an hour cannot run out during the test. finish() must stay silent too, or a
        // short job would leave a lone full bar.
        sfxtool::ProgressBar bar(err, true, "Packing", std::chrono::hours(1));
        bar.update(1, 2);
        bar.finish();
        EXPECT_EQ(err.str(), "") << "a short job shows nothing";
    }
    {
        std::ostringstream err;
        sfxtool::ProgressBar bar(err, true, "Packing", milliseconds(0));
        bar.update(0, 4);
        bar.update(0, 4); // the same figure is not drawn again
        bar.update(1, 4);
        bar.finish();
        // The bar has 40 cells, so 1 of 4 fills 10 of them. The carriage return draws each state
        // over the last, and the figure is padded to three places so that the line keeps its
        // length.
        const std::string bar0 = "\rPacking [" + std::string(40, '-') + "]   0 %";
        const std::string bar25 =
            "\rPacking [" + std::string(10, '#') + std::string(30, '-') + "]  25 %";
        // finish() goes to 100 % although the last update said 1 of 4, and only then ends the
        // line.
        const std::string bar100 = "\rPacking [" + std::string(40, '#') + "] 100 %\n";
        EXPECT_EQ(err.str(), bar0 + bar25 + bar100);
    }
    {
        std::ostringstream err;
        {
            sfxtool::ProgressBar bar(err, true, "Unpacking", milliseconds(0));
            // A total of 0 must not be divided by. The full bar is drawn at once, and leaving the
            // scope without finish() adds just the newline, with no second drawing.
            bar.update(3, 0); // nothing to do counts as done
        } // a job that threw: the line still ends before the message that follows
        EXPECT_EQ(err.str(), "\rUnpacking [" + std::string(40, '#') + "] 100 %\n");
    }
}

// ---- replace ------------------------------------------------------------------------------------

TEST_F(CliTest, ReplaceSwapsOneSoundAndKeepsTheRest) {
    const std::string archive = path("a.sfx");
    // The sounds start at 100, 110 and 130. The new one has 8 bytes in place of 20, so the third
    // has to move down to 118.
    fixtures::write_file(archive, fixtures::packed_archive({data(10), data(20), data(30)}));
    const Bytes samples = fixtures::samples(8, 3);
    // 18-byte "fmt " with an extra size of 0 for the first, none for the second.
    fixtures::write_file(
        path("n.wav"),
        fixtures::riff_wave({fixtures::chunk("fmt ", fixtures::fmt_body(1, 2, 44100, 16, 0)),
                             fixtures::chunk("data", samples)}));
    const Outcome r = run({"replace", archive, "1", path("n.wav")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out), 1u);
    const Bytes after = fixtures::read_file(archive);
    // The result is decoded from the raw bytes, so a mistake in the tool's own listing could not
    // hide one in the rewrite.
    const auto d = sfx::decode_directory(after, after.size(), archive);
    EXPECT_EQ(d.records[1].length, 8);
    EXPECT_EQ(d.records[1].monost, 2);
    // The extra size of 0 in the wave's "fmt " chunk ends up in this field.
    EXPECT_EQ(d.records[1].unk, 0);
    // Checked apart from the run of check below, which would also accept a gap between the sounds.
    EXPECT_EQ(d.records[2].offset, d.records[1].offset + 8);
    EXPECT_EQ(Bytes(after.begin() + d.records[1].offset, after.begin() + d.records[1].offset + 8),
              samples);
    EXPECT_EQ(run({"check", archive}).code, 0);
}

// Unpack names files 0008.wav and 0010.wav, so a padded number is read as the decimal it shows.
TEST_F(CliTest, ReplaceReadsSoundNumbersAsDecimal) {
    // Eleven sounds, so that number 10 exists and can be told from 8.
    std::vector<Bytes> sounds;
    for (int i = 0; i < 11; ++i)
        sounds.push_back(fixtures::samples(10, std::uint32_t(i)));
    fixtures::write_file(path("n.wav"), fixtures::canonical_wave(data(4), 1, 8000, 8));
    // Read as octal, "0010" and "010" would be sound 8, and "08" would not be a number at all.
    for (const auto& [text, number] :
         std::vector<std::pair<std::string, std::size_t>>{{"0010", 10}, {"08", 8}, {"010", 10}}) {
        SCOPED_TRACE(text);
        const std::string archive = path("a.sfx");
        // Packed anew for every spelling, so that one sound, and only one, can have the new length
        // of 4.
        fixtures::write_file(archive, fixtures::packed_archive(sounds));
        const Outcome r = run({"replace", archive, text, path("n.wav")});
        ASSERT_EQ(r.code, 0) << r.err;
        // The message gives the number without its padding, which shows how the text was read.
        EXPECT_EQ(r.out.rfind("Replaced sound " + std::to_string(number) + " of ", 0), 0u);
        const Bytes after = fixtures::read_file(archive);
        const auto d = sfx::decode_directory(after, after.size(), archive);
        for (std::size_t i = 0; i < sounds.size(); ++i)
            EXPECT_EQ(d.records[i].length, i == number ? 4 : 10) << i;
    }
}

TEST_F(CliTest, ReplaceFailuresAreOneLineAndLeaveTheArchive) {
    const std::string archive = path("a.sfx");
    // Two sounds, numbered 0 and 1, so 2 is the first number out of range.
    const Bytes before = fixtures::packed_archive({data(10), data(20)});
    fixtures::write_file(archive, before);
    fixtures::write_file(path("ok.wav"), fixtures::canonical_wave(data(4), 1, 8000, 8));
    // Format 3 is floating point in a wave header. The file is well formed, and only its format
    // stands against it.
    fixtures::write_file(
        path("float.wav"),
        fixtures::riff_wave({fixtures::chunk("fmt ", fixtures::fmt_body(3, 1, 8000, 32)),
                             fixtures::chunk("data", data(8))}));
    // A PCM record with no channels could be written but never played.
    fixtures::write_file(
        path("mute.wav"),
        fixtures::riff_wave({fixtures::chunk("fmt ", fixtures::fmt_body(1, 0, 8000, 8)),
                             fixtures::chunk("data", data(8))}));
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string text;
    };
    // An empty text is found in any message, so the usage cases test just the exit code and the
    // single line. 4294967296 is one more than 32 bits can hold; cut down to them it would become
    // sound 0 and replace it.
    const std::vector<Case> cases{
        {{"replace", archive, "2", path("ok.wav")}, 1, "there is no sound 2"},
        {{"replace", archive, "0", path("float.wav")}, 1, path("float.wav") + ": Not a PCM file"},
        {{"replace", archive, "0", path("none.wav")}, 1, "Failed to open wave file"},
        {{"replace", path("none.sfx"), "0", path("ok.wav")},
         1,
         "Cannot open file " + path("none.sfx")},
        {{"replace", archive, "0", path("mute.wav")}, 1, path("mute.wav") + ": Can't play format"},
        {{"replace", archive, "x", path("ok.wav")}, 2, ""},
        {{"replace", archive, "-1", path("ok.wav")}, 2, ""},
        // Not decimal digits: a usage error, never sound 1 or 0.
        {{"replace", archive, "+1", path("ok.wav")}, 2, ""},
        {{"replace", archive, " 1", path("ok.wav")}, 2, ""},
        {{"replace", archive, "0x1", path("ok.wav")}, 2, ""},
        {{"replace", archive, "-0", path("ok.wav")}, 2, ""},
        {{"replace", archive, "", path("ok.wav")}, 2, ""},
        {{"replace", archive, "1 ", path("ok.wav")}, 2, ""},
        {{"replace", archive, "4294967296", path("ok.wav")}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        // Compared after every case, so a failure that touched the archive is pinned to the
        // command that did it.
        EXPECT_EQ(fixtures::read_file(archive), before);
    }
}

// extract writes what unpack writes for that sound, by default as NNNN.wav in the current folder.
TEST_F(CliTest, ExtractWritesTheSoundAsUnpackWouldAndOnlyOnSuccess) {
    const std::string archive = path("a.sfx");
    // The three lengths differ, so extracting the wrong sound would show. Two channels of 8 bits
    // make frames of 2 bytes, and the 21 bytes of sound 1 are written in full although they do not
    // divide evenly.
    fixtures::write_file(archive,
                         fixtures::packed_archive({data(10), data(21), data(30)}, 2, 11025, 8));
    // Unpack's files serve as the reference, which ties the two commands together without spelling
    // out the wave format here.
    ASSERT_EQ(run({"unpack", archive, path("ref")}).code, 0);
    const Outcome named = run({"extract", archive, "1", path("one.wav")});
    EXPECT_EQ(named.code, 0) << named.err;
    EXPECT_EQ(named.out, "Extracted sound 1 of " + archive + " into " + path("one.wav") +
                             " (21 bytes of samples)\n");
    EXPECT_EQ(fixtures::read_file(path("one.wav")), fixtures::read_file(path("ref/0001.wav")));

    // The current folder belongs to the whole process. It is put back right after the run, before
    // anything is checked, so that later tests and the removal of the temporary folder are not
    // affected.
    const fs::path saved = fs::current_path();
    fs::current_path(dir);
    // "02" is read as 2, and the default file name is then padded to four digits, giving 0002.wav.
    const Outcome plain = run({"extract", archive, "02"});
    fs::current_path(saved);
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(fixtures::read_file(path("0002.wav")), fixtures::read_file(path("ref/0002.wav")));

    // The output named here already exists from the first extract, so opening it before the number
    // is checked would destroy a good file.
    const Outcome none = run({"extract", archive, "3", path("one.wav")});
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("there is no sound 3"), std::string::npos) << none.err;
    EXPECT_EQ(fixtures::read_file(path("one.wav")), fixtures::read_file(path("ref/0001.wav")));
    EXPECT_EQ(run({"extract", archive, "x"}).code, 2);
}
