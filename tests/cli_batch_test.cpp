// sfxtool replace ARCHIVE --from DIR: many sounds, one rewrite, nothing written on any problem.
#include "cli_fixture.h"

#include <nlohmann/json.hpp>

namespace {

// Runs sfxtool's command line against a small archive and judges each run by its exit code, its
// printed text and the bytes left on disk. SetUp gives every test four sounds, numbered from 0 to
// 3, with an index naming them; the test then fills a folder with waves and calls run. Where a
// batch's exact result matters, a second copy of the archive is changed sound by sound by number
// and the two are compared, so no expected bytes are spelled out. A successful run rewrites the
// archive, so the bytes to compare with must be read or copied before it.
class ReplaceFrom : public CliTest {
  protected:
    // a.sfx with four sounds and a.txt naming them; an empty folder "in".
    void SetUp() override {
        fixtures::write_file(archive,
                             fixtures::packed_archive({data(10), data(20), data(30), data(40)}));
        // The index is found by the archive's base name, since no command names it. "bell" stands
        // twice on purpose: sounds 2 and 3 can then be chosen only by number.
        write_text(path("a.txt"), "beep\nDoor Slam\nbell\nbell\n");
        sfx::make_folders(path("in"));
    }
    // Puts a wave of n data bytes, not frames, into "in". Different seeds keep the files' contents
    // apart, so a sound put in the wrong place shows up in a byte comparison.
    void wave(const std::string& name, std::size_t n, std::uint32_t seed,
              std::uint16_t channels = 1, std::uint32_t rate = 8000, std::uint16_t bits = 8) const {
        fixtures::write_file(
            path("in/" + name),
            fixtures::canonical_wave(fixtures::samples(n, seed), channels, rate, bits));
    }
    const std::string archive = path("a.sfx");
};

} // namespace

// The batch writes exactly what one replace after another writes, and says so in a table.
TEST_F(ReplaceFrom, GivesWhatOneReplaceAfterAnotherGives) {
    // The three files cover the ways a name can choose a sound: a bare number, a name with stray
    // spaces and other capitals, and a number followed by "_" and free text.
    wave("0000.wav", 7, 1);
    // 33 bytes are not a whole number of 4-byte stereo 16-bit frames, so the batch and the single
    // replace must also treat the odd last byte alike.
    wave(" door slam .wav", 33, 2, 2, 22050, 16);
    wave("0003_last one.wav", 5, 3);
    const Bytes before = fixtures::read_file(archive);
    // This copy gets no index beside it; the single replaces below go by number and need none.
    fixtures::write_file(path("b.sfx"), before);
    for (const auto& [number, name] : std::vector<std::pair<std::string, std::string>>{
             {"0", "0000.wav"}, {"1", " door slam .wav"}, {"3", "0003_last one.wav"}})
        ASSERT_EQ(run({"replace", path("b.sfx"), number, path("in/" + name)}).code, 0);

    const Outcome r = run({"replace", archive, "--from", path("in")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fixtures::read_file(archive), fixtures::read_file(path("b.sfx")));
    EXPECT_EQ(lines(r.out), 1u + 3u + 1u) << r.out; // titles, one row a sound, the summary
    EXPECT_NE(r.out.find("Door Slam"), std::string::npos);
    EXPECT_NE(r.out.find("Replaced 3 sounds of " + archive + " in one rewrite"), std::string::npos)
        << r.out;
}

// One good file, 0000.wav, lies among the bad ones: the run has to go on past the first problem to
// list them all, and must not apply the good file on its own.
TEST_F(ReplaceFrom, EveryProblemIsALineAndNothingIsWritten) {
    wave("0000.wav", 7, 1);
    wave("bell.wav", 7, 2);    // names two sounds
    wave("nothing.wav", 7, 3); // names none
    wave("0009.wav", 7, 4);    // past the end
    wave("1.wav", 7, 5);       // the same sound as the next one
    wave("door slam.wav", 7, 6);
    write_text(path("in/0003.wav"), "text"); // not a wave
    // A well-formed wave with format tag 3, IEEE float, so it passes as a wave and is refused for
    // its format, unlike the plain text in 0003.wav.
    fixtures::write_file(
        path("in/0002.wav"),
        fixtures::riff_wave({fixtures::chunk("fmt ", fixtures::fmt_body(3, 1, 8000, 32)),
                             fixtures::chunk("data", data(8))}));
    sfx::make_folders(path("in/sub")); // folders and hidden files are passed by
    wave(".hidden.wav", 7, 7);
    const Bytes before = fixtures::read_file(archive);
    const Outcome r = run({"replace", archive, "--from", path("in")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // Two files claiming sound 1 make one line between them, which gives six problems from seven
    // files, plus the closing summary. A reported "sub" or ".hidden.wav" would raise the count.
    EXPECT_EQ(lines(r.err), 6u + 1u) << r.err;
    for (const std::string& text :
         {path("in/bell.wav") + ": the name \"bell\" matches sounds 2 and 3",
          path("in/nothing.wav") + ": matches no sound",
          path("in/0009.wav") + ": there is no sound 9 (the archive holds 4)",
          path("in/1.wav") + " and " + path("in/door slam.wav") + ": 2 files for sound 1",
          path("in/0003.wav") + ": Not a valid wave file", path("in/0002.wav") + ": Not a PCM file",
          "6 problems; " + archive + " was not changed"})
        EXPECT_NE(r.err.find("sfxtool: " + text), std::string::npos) << text << "\n" << r.err;
    EXPECT_EQ(fixtures::read_file(archive), before);
    // The listing would also show a temporary file left behind by a rewrite that was begun and
    // given up.
    EXPECT_EQ(fixtures::names_in(tmp.path()), (std::vector<std::string>{"a.sfx", "a.txt", "in"}));
}

TEST_F(ReplaceFrom, ADryRunShowsThePlanAndWritesNothing) {
    wave("0002.wav", 36, 1, 2, 11025, 16);
    const Bytes before = fixtures::read_file(archive);
    // The time is kept as well as the bytes, because a rewrite with identical contents would pass
    // the byte comparison alone.
    const auto t = fs::last_write_time(sfx::to_path(archive));
    const Outcome r = run({"replace", archive, "--from", path("in"), "--dry-run"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The whole text is compared, column padding included. The new 36 bytes are 9 stereo 16-bit
    // frames, 9 / 11025 = 0.0008 s, and the old 30 bytes are 15 mono frames, 15 / 22050 = 0.0007
    // s; both round to 0.001. The archive grows by 36 - 30 = 6 bytes, from 228 to 234.
    EXPECT_EQ(r.out, "#  name  old                                       new                   "
                     "                         file\n"
                     "2  bell  22050 Hz mono 16-bit, 0.001 s (30 bytes)  -> 11025 Hz stereo "
                     "16-bit, 0.001 s (36 bytes)  " +
                         path("in/0002.wav") + "\nWould replace 1 sound of " + archive +
                         " in one rewrite (228 -> 234 bytes); nothing was written\n");
    EXPECT_EQ(fixtures::read_file(archive), before);
    EXPECT_EQ(fs::last_write_time(sfx::to_path(archive)), t);
}

TEST_F(ReplaceFrom, JsonGivesThePlanTheResultAndTheProblems) {
    wave("0001.wav", 4, 1);
    // The dry run must come first: both rounds expect an old length of 20, and after the real
    // replace sound 1 is only 4 bytes long.
    for (const bool dry : {true, false}) {
        std::vector<std::string> args{"replace", archive, "--from", path("in"), "--json"};
        if (dry) args.push_back("--dry-run");
        const Outcome r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["written"], !dry);
        EXPECT_EQ(j["dry_run"], dry);
        ASSERT_EQ(j["sounds"].size(), 1u);
        EXPECT_EQ(j["sounds"][0]["number"], 1);
        EXPECT_EQ(j["sounds"][0]["name"], "Door Slam");
        EXPECT_EQ(j["sounds"][0]["old"]["length"], 20);
        EXPECT_EQ(j["sounds"][0]["new"]["length"], 4);
        EXPECT_EQ(j["sounds"][0]["new"]["rate"], 8000);
        EXPECT_EQ(j["problems"].size(), 0u);
    }
    // 0001.wav is still in the folder and still matches, so "written" being false shows that one
    // unmatched file holds back the whole batch. The problem arrives as JSON on standard output
    // even though the exit code is 1.
    wave("x.wav", 4, 1);
    const Outcome r = run({"replace", archive, "--from", path("in"), "--json"});
    EXPECT_EQ(r.code, 1);
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["written"], false);
    ASSERT_EQ(j["problems"].size(), 1u);
    EXPECT_NE(j["problems"][0].get<std::string>().find("x.wav: matches no sound"),
              std::string::npos);
}

TEST_F(ReplaceFrom, TheCommandLineTakesEitherNumberAndWaveOrAFolder) {
    // The wave exists and is valid, so the refusals below can only come from how the arguments are
    // combined.
    wave("0000.wav", 4, 1);
    const Bytes before = fixtures::read_file(archive);
    const std::string w = path("in/0000.wav");
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    const std::vector<Case> cases{
        {{"replace", archive, "0", "--from", path("in")}, "either NUMBER and WAVE or --from DIR"},
        {{"replace", archive, "0", w, "--from", path("in")}, "either NUMBER and WAVE or --from"},
        {{"replace", archive, "0", w, "--dry-run"}, "--dry-run requires --from"},
        {{"replace", archive, "0", w, "--json"}, "--json requires --from"},
        // Without --from, as before.
        {{"replace", archive},
         "sfxtool: NUMBER is required. Run with --help for more information."},
        {{"replace", archive, "0"},
         "sfxtool: WAVE is required. Run with --help for more information."},
        {{"replace"}, "sfxtool: ARCHIVE is required. Run with --help for more information."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome r = run(c.args);
        // A wrong command line exits with 2; a problem met while carrying out a well-formed one,
        // as with the folders further down, exits with 1.
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(lines(r.err), 1u);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_EQ(fixtures::read_file(archive), before);
    }
    const Outcome none = run({"replace", archive, "--from", path("none")});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "sfxtool: " + path("none") + ": no such folder\n");
    // A folder with nothing in it counts as a problem, not as a batch of zero replacements that
    // succeeds.
    sfx::make_folders(path("empty"));
    const Outcome empty = run({"replace", archive, "--from", path("empty")});
    EXPECT_EQ(empty.code, 1);
    EXPECT_NE(empty.err.find("no files to replace sounds with"), std::string::npos);
}

TEST_F(ReplaceFrom, AResultPast2GiBIsAProblemBeforeAnythingIsWritten) {
    // Two sparse waves of 1.2 GB: each fits an archive alone, not both.
    for (const char* name : {"0000.wav", "0001.wav"}) {
        // The data chunk declares 1200000000 bytes but carries none; only the headers are really
        // written here.
        fixtures::write_file(
            path(std::string("in/") + name),
            fixtures::riff_wave({fixtures::chunk("fmt ", fixtures::fmt_body(1, 1, 8000, 8)),
                                 fixtures::chunk("data", {}, 1200000000u)}));
        // Stretches the file to the size its header declares: 12 bytes of RIFF header, 24 of "fmt
        // " chunk and 8 of data chunk header make the 44. Together the two sounds need 2400000000
        // bytes, above the limit of 2147483648.
        fixtures::set_size(path(std::string("in/") + name), 44 + 1200000000u);
    }
    const Bytes before = fixtures::read_file(archive);
    const Outcome r = run({"replace", archive, "--from", path("in")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("past 2 GiB"), std::string::npos) << r.err;
    EXPECT_EQ(fixtures::read_file(archive), before);
}

// A line of the index longer than 100 characters is one name: the names after it stay with their
// sounds, so a file named after sound 4 replaces sound 4, and list shows every name in its place.
TEST_F(ReplaceFrom, ALongIndexLineShiftsNoName) {
    // The lengths lie at the 100-character mark, just past it and far past it. Were a line of 101
    // cut in two, every later name would move down by one and click.wav would replace sound 5
    // instead of 4.
    for (const std::size_t length : {100u, 101u, 120u, 4000u}) {
        SCOPED_TRACE(length);
        const std::string a = path("six.sfx"), b = path("six-by-number.sfx");
        const Bytes six =
            fixtures::packed_archive({data(10), data(20), data(30), data(40), data(50), data(60)});
        fixtures::write_file(a, six);
        fixtures::write_file(b, six);
        const std::string long_name(length, 'x');
        write_text(path("six.txt"), "beep\n" + long_name + "\nbell\ndoor\nclick\nlast\n");
        sfx::make_folders(path("named"));
        fixtures::write_file(path("named/click.wav"),
                             fixtures::canonical_wave(fixtures::samples(9, 3), 1, 8000, 8));

        const Outcome r = run({"replace", a, "--from", path("named")});
        ASSERT_EQ(r.code, 0) << r.err;
        // Choosing by number does not depend on the index, so this copy shows where the wave
        // belongs.
        ASSERT_EQ(run({"replace", b, "4", path("named/click.wav")}).code, 0);
        EXPECT_EQ(fixtures::read_file(a), fixtures::read_file(b));

        const Outcome list = run({"list", a, "--json"});
        ASSERT_EQ(list.code, 0) << list.err;
        std::vector<std::string> names;
        for (const auto& sound : nlohmann::json::parse(list.out))
            names.push_back(sound["name"]);
        EXPECT_EQ(names,
                  (std::vector<std::string>{"beep", long_name, "bell", "door", "click", "last"}));
        fs::remove_all(dir / "named");
    }
}

// A file name matches its sound's name in any case of any script, as in the index or not.
TEST_F(ReplaceFrom, AFileNameInCapitalsOfAnyScriptMatchesItsSound) {
    // The literals are broken after some escapes because a hex escape takes in every hex digit
    // that follows: the "f" of "fer" and the "e" after \x9f would otherwise become part of the
    // number.
    write_text(path("a.txt"), "beep\nK\xc3\xa4"
                              "fer Summen\nStra\xc3\x9f"
                              "e\n\xd0\x97\xd0\xb2\xd1\x83\xd0\xba\n");
    const Bytes before = fixtures::read_file(archive);
    struct Case {
        std::string file;
        std::string number;
    };
    // "STRASSE" has to match a name spelt with a sharp s, one letter against two, so lowering the
    // case letter by letter would not be enough.
    for (const Case& c :
         {Case{"K\xc3\x84"
               "FER SUMMEN.wav",
               "1"},
          Case{"STRASSE.wav", "2"}, Case{"\xd0\x97\xd0\x92\xd0\xa3\xd0\x9a.wav", "3"}}) {
        SCOPED_TRACE(c.file);
        // Each round starts from the untouched archive, so only this round's file can account for
        // a difference.
        fixtures::write_file(archive, before);
        fixtures::write_file(path("b.sfx"), before);
        wave(c.file, 9, 4);
        const Outcome r = run({"replace", archive, "--from", path("in")});
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(run({"replace", path("b.sfx"), c.number, path("in/" + c.file)}).code, 0);
        EXPECT_EQ(fixtures::read_file(archive), fixtures::read_file(path("b.sfx")));
        // Left in place, the file would match again in the next round and change a second sound
        // that the copy does not change.
        fs::remove(sfx::to_path(path("in/" + c.file)));
    }
}
