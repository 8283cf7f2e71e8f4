// sfxtool replace --convert and sfxtool convert: inputs written with libsndfile in a temporary
// folder, the archive's entries and the written waves read back.
#include "Convert.h"
#include "Record.h"
#include "Wav.h"
#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "fixtures.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace audiofix;
using fixtures::Bytes;

namespace {

// Each test gets its own temporary folder holding the same three inputs and one archive, so a case
// may overwrite the archive freely. The inputs are chosen by how the plain replace path takes
// them: the FLAC isn't a wave at all, the float wave is a wave but not PCM, and the text file
// isn't audio. Commands are run against these paths, then the tests decode the archive or the
// written wave again from disk instead of trusting what was printed.
class CliConvert : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(write_audio(path("s.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                sine(48000, 0.5, 1000, 0.5, {1, 1})));
        ASSERT_TRUE(write_audio(path("f.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                sine(48000, 0.2, 1000, 0.5, {1, 1})));
        fixtures::write_file(path("notes.txt"), Bytes(300, 'x'));
        write_archive();
    }

    // The name may hold a folder, as in "in/0000.flac", but nothing here creates it: a test makes
    // the folder first, or leaves it out to provoke a failure, as with "no/out.wav".
    std::string path(const std::string& name) const { return tmp / name; }

    // Four sounds: 22050 Hz mono 16-bit, 11025 Hz mono 8-bit, 22050 Hz stereo 16-bit, and a
    // 4-bit one that no conversion makes.
    void write_archive() {
        // The sample data begins where a directory of four records ends, so this count has to
        // match the number of entries below.
        const std::int32_t start = std::int32_t(sfx::directory_end(4));
        // The sounds lie end to end: lengths 100, 50, 80 and 20 put them at start + 0, + 100, +
        // 150 and + 230, and they add up to the 250 bytes written as data. Changing one length
        // means moving every later offset and that total.
        std::vector<sfx::RECORD> recs{fixtures::pcm_entry(100, start, 1, 22050, 16),
                                      fixtures::pcm_entry(50, start + 100, 1, 11025, 8),
                                      fixtures::pcm_entry(80, start + 150, 2, 22050, 16),
                                      fixtures::pcm_entry(20, start + 230, 1, 8000, 4)};
        fixtures::write_file(path("a.sfx"),
                             fixtures::archive_bytes(recs, fixtures::samples(250, 9)));
    }

    // Decodes the file afresh on each call, so a result taken before a command can be compared
    // with one taken after it.
    sfx::Directory directory() const {
        const Bytes bytes = fixtures::read_file(path("a.sfx"));
        return sfx::decode_directory(bytes, bytes.size(), "a.sfx");
    }

    fixtures::TempDir tmp;
};

// Entry 1 is replaced because it has neighbours on both sides: the sound before it must stay as it
// was, and the one after it must move to follow the new length.
TEST_F(CliConvert, ReplaceConvertGivesTheEntryTheSoundsFormatOrTheOneChosen) {
    struct Case {
        std::vector<std::string> options;
        sfx::WaveFormat format; // what entry 1 then says
    };
    // Whatever an option leaves out comes from entry 1 itself, which is 11025 Hz mono 8-bit. A
    // format option alone also turns conversion on: "--rate 22050" without --convert still gives
    // mono 8-bit.
    const std::vector<Case> cases{
        {{"--convert"}, sfx::pcm_format(1, 11025, 8)},
        {{"--rate", "22050"}, sfx::pcm_format(1, 22050, 8)},
        {{"--convert", "--channels", "2", "--bits", "16"}, sfx::pcm_format(2, 11025, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        // Every case must start from the original entry. Without this the third case, which gives
        // no rate, would inherit 22050 Hz from the second instead of the 11025 Hz it expects.
        write_archive();
        const sfx::Directory before = directory();
        std::vector<std::string> args{"replace", path("a.sfx"), "1", path("s.flac")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(lines(r.out), 1u);
        EXPECT_NE(r.out.find("converted to " + sfx::describe_format(c.format)), std::string::npos)
            << r.out;

        const sfx::Directory after = directory();
        const sfx::RECORD& e = after.records[1];
        EXPECT_EQ(e.format, 1);
        EXPECT_EQ(e.monost, c.format.channels);
        EXPECT_EQ(e.sps, std::int32_t(c.format.rate));
        EXPECT_EQ(e.bitps, c.format.bits);
        EXPECT_EQ(e.blocka, c.format.block_align);
        EXPECT_EQ(e.abps, std::int32_t(c.format.byte_rate));
        EXPECT_EQ(e.unk, sfx::kPackerUnk); // the replaced entry's own
        // Length over block size is the number of frames. Half a second at 11025 Hz is 5512.5
        // frames, so the resampler is allowed to land up to two frames to either side.
        EXPECT_NEAR(double(e.length) / e.blocka, 0.5 * c.format.rate, 2);
        EXPECT_EQ(after.records[0], before.records[0]);
        // The next sound starts exactly where the new one ends, with neither gap nor overlap,
        // although the new sound is far longer than the 50 bytes it replaces.
        EXPECT_EQ(after.records[2].offset, e.offset + e.length);
        EXPECT_EQ(run({"check", path("a.sfx")}).code, 0);

        const Bytes bytes = fixtures::read_file(path("a.sfx"));
        const auto v = pcm_values(
            std::span(bytes).subspan(std::size_t(e.offset), std::size_t(e.length)), e.bitps);
        // 8-bit wave samples are unsigned with silence at 128, while wider ones are signed around
        // 0; the frequency is measured about that centre.
        const double centre = e.bitps == 8 ? 128 : 0;
        // The pitch shows that the samples were really resampled and not just relabelled: 48000 Hz
        // samples marked as 11025 Hz would read as about 230 Hz.
        EXPECT_NEAR(frequency(middle(v, e.monost), e.sps, centre), 1000.0, 0.1);
    }
}

// Failures and usage errors are one line; for a wave the described loader refuses, whether the
// decoder would take it. Nothing is written.
TEST_F(CliConvert, RefusalsSayWhyAndWhetherConvertWouldHelp) {
    struct Case {
        std::vector<std::string> args;
        // 2 is for a command line that is wrong in itself, 1 for a well-formed one that fails on
        // what it finds. So "--like a.sfx:-1" gives 2, but "--like a.sfx:9" gives 1, as only the
        // archive can tell that sound 9 isn't there.
        int code;
        std::string text;
        bool hint; // "--convert would take it"
    };
    const std::string a = path("a.sfx"), in = path("s.flac"), out = path("out.wav");
    const std::vector<Case> cases{
        {{"replace", a, "0", path("f.wav")}, 1, path("f.wav") + ": Not a PCM file", true},
        {{"replace", a, "0", path("s.flac")}, 1, path("s.flac") + ": Not a valid wave file", true},
        {{"replace", a, "0", path("notes.txt")}, 1, "Not a valid wave file", false},
        {{"replace", a, "0", path("notes.txt"), "--convert"},
         1,
         path("notes.txt") + ": not an audio file the decoder can read (",
         false},
        {{"replace", a, "3", path("s.flac"), "--convert"},
         1,
         a + ": sound 3: cannot convert to 4-bit samples",
         false},
        {{"replace", a, "4", path("s.flac"), "--convert"}, 1, "there is no sound 4", false},
        {{"replace", a, "0", path("s.flac"), "--bits", "12"}, 2, "--bits", false},
        {{"replace", a, "0", path("s.flac"), "--rate", "10"}, 2, "--rate", false},
        {{"replace", a, "0", path("s.flac"), "--channels", "0"}, 2, "--channels", false},
        {{"convert", in, out}, 2, "--like ARCHIVE:NUMBER or at least one of", false},
        {{"convert", in, out, "--like", a}, 2, "--like takes ARCHIVE:NUMBER", false},
        {{"convert", in, out, "--like", a + ":x"}, 2, "--like takes ARCHIVE:NUMBER", false},
        {{"convert", in, out, "--like", a + ":-1"}, 2, "--like takes ARCHIVE:NUMBER", false},
        {{"convert", in, out, "--like", a + ":9"}, 1, "there is no sound 9", false},
        {{"convert", path("notes.txt"), out, "--bits", "8"}, 1, "not an audio file", false},
        {{"convert", in, path("no/out.wav"), "--bits", "8"}, 1, path("no/out.wav"), false},
        // A wave never takes the place of an archive without --force, least of all of the one
        // whose format it takes.
        {{"convert", in, a, "--like", a + ":0"},
         1,
         a + " is the archive --like takes the format from",
         false},
        {{"convert", in, a, "--bits", "8"}, 1, a + " is a sound archive of 4 sounds", false},
        {{"convert", in, out, "--like", path("f.wav") + ":0"},
         1,
         path("f.wav") + " is not a sound archive, or a damaged one (",
         false},
        // A replacement needs at least one frame, converted or not.
        {{"replace", a, "0", path("empty.wav"), "--convert"},
         1,
         path("empty.wav") + ": there are no samples in it",
         false},
        {{"replace", a, "0", path("one.wav"), "--rate", "1000"},
         1,
         path("one.wav") + ": its 1 frame makes no whole frame at 1000 Hz",
         false},
    };
    // The cases hold only paths, so these two inputs may be written after the table, but must
    // exist before the loop. One frame at 48000 Hz comes to about 0.02 of a frame at 1000 Hz,
    // hence the refusal expected for one.wav.
    ASSERT_TRUE(
        write_audio(path("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, Signal{48000, 1, {}}));
    ASSERT_TRUE(
        write_audio(path("one.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, Signal{48000, 1, {0.5f}}));
    // One snapshot serves all the cases, since none of them may change the archive.
    const Bytes before = fixtures::read_file(a);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        // Checked in both directions: the hint has to be there when converting would help, and
        // must be absent when it would not, as for the text file or the 4-bit sound.
        EXPECT_EQ(r.err.find("; --convert would take it") != std::string::npos, c.hint) << r.err;
        EXPECT_EQ(fixtures::read_file(a), before);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // The full listing also catches leftovers under other names, such as a partly written
    // temporary file, which the check for out.wav alone would miss.
    EXPECT_EQ(fixtures::names_in(tmp.path()),
              (std::vector<std::string>{"a.sfx", "empty.wav", "f.wav", "notes.txt", "one.wav",
                                        "s.flac"}));
}

// --force writes the wave over an archive all the same; a path that is a pipe, even one reached
// through /proc's link for it, is refused by its own name.
TEST_F(CliConvert, ForceWritesOverAnArchiveAndAPipeIsRefusedByName) {
    const Outcome forced =
        run({"convert", path("s.flac"), path("a.sfx"), "--bits", "8", "--force"});
    ASSERT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(fixtures::read_file(path("a.sfx"))[0], 'R'); // now a RIFF wave
#ifndef _WIN32
    // Both ends stay open until the command has run, because the /proc link exists only as long as
    // its descriptor does.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string pipe = "/proc/self/fd/" + std::to_string(fds[1]);
    const Outcome r = run({"convert", path("s.flac"), pipe, "--bits", "8"});
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "sfxtool: Cannot create file " + pipe + ": it is a FIFO, not a regular file\n");
#endif
}

// Whatever the decoder underneath prints on its own (libmpg123 does, of a damaged MP3) stays
// unseen; what the user reads is sfxtool's lines: a file cut short converts, with a warning.
TEST_F(CliConvert, TheDecoderSaysNothingAndAShortFileIsConvertedWithAWarning) {
    const std::string mp3 = path("d.mp3"), wav = path("c.wav");
    ASSERT_TRUE(
        write_audio(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, sine(44100, 2, 440, 0.5)));
    Bytes damaged = fixtures::read_file(mp3);
    const Bytes noise = fixtures::samples(600, 5);
    // Overwrites 600 bytes from the middle on, leaving the start intact so that the file is still
    // recognised as an MP3. The file must be at least 1200 bytes long for the copy to fit.
    std::copy(noise.begin(), noise.end(), damaged.begin() + std::ptrdiff_t(damaged.size() / 2));
    fixtures::write_file(mp3, damaged);
    ASSERT_TRUE(write_audio(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, sine(44100, 1, 440, 0.5)));
    // Keeps the 44-byte header, 1000 mono 16-bit frames and one odd byte. The header still
    // promises one second, 44100 frames, and the half frame at the end must not be counted.
    fixtures::set_size(wav, 44 + 2 * 1000 + 1);

    for (const std::string& in : {mp3, wav}) {
        SCOPED_TRACE(in);
        // Text already buffered goes to the real stderr before the switch, so it can't be mistaken
        // for the decoder's.
        std::fflush(stderr);
        // The redirection is made on descriptor 2 itself, because a C library prints there without
        // passing through any C++ stream. The duplicate is what puts the real stderr back
        // afterwards.
        const int saved = ::dup(2);
        const std::string caught = path("stderr.txt");
        const int file = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        const Outcome r = run({"convert", in, path("out.wav"), "--bits", "16"});
        // Flushed while descriptor 2 still points at the file; otherwise buffered decoder output
        // would appear only after the restore and escape the check.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        ::close(file);
        const Bytes said = fixtures::read_file(caught);
        EXPECT_EQ(std::string(said.begin(), said.end()), "");
        EXPECT_EQ(r.code, 0) << r.err;
        std::istringstream lines_of(r.err);
        // Each line has to start with the warning prefix and the input's path. No lines at all
        // would also pass, so for the MP3 the number of warnings is left open; the cut wave's text
        // is checked in full below.
        for (std::string line; std::getline(lines_of, line);)
            EXPECT_EQ(line.rfind("sfxtool: warning: " + in + ": ", 0), 0u) << line;
        if (in == wav) {
            EXPECT_EQ(r.err, "sfxtool: warning: " + wav +
                                 ": the file ends early: 1000 of the 44100 frames its header "
                                 "gives are there; converted those\n");
        }
    }
}

// The written file is the unpacker's canonical wave: 44 bytes of header, then the samples.
TEST_F(CliConvert, ConvertWritesACanonicalWaveInTheFormatAskedFor) {
    ASSERT_TRUE(
        write_audio(path("s16.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, sine(22050, 0.1, 300, 0.5)));
    struct Case {
        // The input comes first and the options after it; the loop puts the output path between
        // them.
        std::vector<std::string> args;
        sfx::WaveFormat format;
        bool exact;
    };
    // --like supplies a whole format and a separate option overrides its part: sound 2 is 22050 Hz
    // stereo 16-bit, and "--bits 24" changes only the depth.
    const std::vector<Case> cases{
        {{path("s.flac"), "--like", path("a.sfx") + ":1"}, sfx::pcm_format(1, 11025, 8), false},
        {{path("s.flac"), "--like", path("a.sfx") + ":2", "--bits", "24"},
         sfx::pcm_format(2, 22050, 24),
         false},
        // What is not given comes from the input: FLAC's 16 bits, float's none (16 then).
        {{path("s.flac"), "--rate", "22050"}, sfx::pcm_format(2, 22050, 16), false},
        {{path("f.wav"), "--channels", "1"}, sfx::pcm_format(1, 48000, 16), false},
        {{path("s16.wav"), "--bits", "16"}, sfx::pcm_format(1, 22050, 16), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args{"convert", c.args[0], path("out.wav")};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const Outcome r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(lines(r.out), 1u);
        EXPECT_EQ(r.out.find("copied exactly") != std::string::npos, c.exact) << r.out;

        const Bytes out = fixtures::read_file(path("out.wav"));
        // Has to stop the test here, as the subtraction below is unsigned and would wrap round for
        // a file shorter than the header.
        ASSERT_GT(out.size(), sfx::kWaveHeaderSize);
        const auto length = std::uint32_t(out.size() - sfx::kWaveHeaderSize);
        // The expected header is built from the length actually found and the format asked for, so
        // comparing the bytes checks the size fields as well as rate, channels and depth.
        const auto header = sfx::encode_wave_header(sfx::make_wave_header(
            length, c.format.channels, std::int32_t(c.format.rate), c.format.bits));
        EXPECT_TRUE(std::equal(header.begin(), header.end(), out.begin()));
        EXPECT_EQ(length % c.format.block_align, 0u);
        if (c.exact) {
            // The input's samples are located by parsing it, since a wave from libsndfile need not
            // have its data at the same offset as the canonical output.
            const sfx::File in(path("s16.wav"), sfx::File::Mode::Read);
            const sfx::WaveInput w = sfx::read_wave_input(in);
            Bytes samples(w.data_size);
            in.read_exact_at(w.data_offset, samples);
            EXPECT_TRUE(std::equal(samples.begin(), samples.end(), out.begin() + 44));
            EXPECT_EQ(samples.size(), length);
        }
    }
}

} // namespace

// replace --from --convert: each file made into its own sound's format, byte for byte what the
// single replace with --convert writes; without --convert the files are refused with the hint.
TEST_F(CliConvert, ReplaceFromConvertsEachFileToItsOwnSoundsFormat) {
    // The leading digits of a file name pick the sound, and text may follow them, as in "0001
    // again.flac". The three targets differ in format, so using one format for the whole batch
    // would show.
    sfx::make_folders(path("in"));
    fs::copy_file(sfx::to_path(path("s.flac")), sfx::to_path(path("in/0000.flac")));
    fs::copy_file(sfx::to_path(path("s.flac")), sfx::to_path(path("in/0001 again.flac")));
    fs::copy_file(sfx::to_path(path("f.wav")), sfx::to_path(path("in/0002.wav")));
    const Bytes before = fixtures::read_file(path("a.sfx"));

    // Both unusable files are expected in the output of this single run, so the batch has to go on
    // checking after its first problem, and still write nothing.
    const Outcome plain = run({"replace", path("a.sfx"), "--from", path("in")});
    EXPECT_EQ(plain.code, 1);
    EXPECT_NE(
        plain.err.find(path("in/0000.flac") + ": Not a valid wave file; --convert would take it"),
        std::string::npos)
        << plain.err;
    EXPECT_NE(plain.err.find(path("in/0002.wav") + ": Not a PCM file; --convert would take it"),
              std::string::npos)
        << plain.err;
    EXPECT_EQ(fixtures::read_file(path("a.sfx")), before);

    const Outcome r = run({"replace", path("a.sfx"), "--from", path("in"), "--convert"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The second archive starts from the bytes the first had before the batch. The same
    // replacements are then made one at a time, and comparing whole files covers the directory and
    // offsets as well as the samples.
    fixtures::write_file(path("b.sfx"), before);
    for (const auto& [number, name] : std::vector<std::pair<std::string, std::string>>{
             {"0", "0000.flac"}, {"1", "0001 again.flac"}, {"2", "0002.wav"}})
        ASSERT_EQ(run({"replace", path("b.sfx"), number, path("in/" + name), "--convert"}).code, 0);
    EXPECT_EQ(fixtures::read_file(path("a.sfx")), fixtures::read_file(path("b.sfx")));

    // A sound whose format no conversion makes is a problem naming the file and the sound.
    fs::copy_file(sfx::to_path(path("s.flac")), sfx::to_path(path("in/0003.flac")));
    // Taken after the successful batch. Files 0 to 2 are still in the folder and convertible, so
    // the 4-bit sound 3 alone makes the whole run fail.
    const Bytes now = fixtures::read_file(path("a.sfx"));
    const Outcome four = run({"replace", path("a.sfx"), "--from", path("in"), "--convert"});
    EXPECT_EQ(four.code, 1);
    EXPECT_NE(four.err.find(path("in/0003.flac") + ": sound 3: cannot convert to 4"),
              std::string::npos)
        << four.err;
    EXPECT_EQ(fixtures::read_file(path("a.sfx")), now);
}
