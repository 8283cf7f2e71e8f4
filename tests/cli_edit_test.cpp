// The edit options of replace, replace --from (for all, or per file by a sidecar) and convert:
// what each command writes is the core's edit of the sound it would have written unedited.
#include "Convert.h"
#include "SoundEdit.h"
#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "edit_fixture.h"

namespace {

class CliEdit : public CliTest {
  protected:
    // Three sounds: 1000 Hz mono 16-bit (120 frames), 1000 Hz stereo 8-bit (90 frames), 2000 Hz
    // mono 16-bit (50 frames). The rates make times read as frames.
    void SetUp() override {
        const std::int32_t start = data_start(3);
        records = {pcm_entry(240, start, 1, 1000, 16), pcm_entry(180, start + 240, 2, 1000, 8),
                   pcm_entry(100, start + 420, 1, 2000, 16)};
        fixtures::write_file(path("a.sfx"), archive_bytes(records, data(520)));
        write_text(path("a.txt"), "hum\nclick\nbell\n");
        sfx::make_folders(path("in"));
    }

    Bytes sound(std::uint32_t number) const {
        const Bytes bytes = fixtures::read_file(path("a.sfx"));
        const sfx::RECORD r = sfx::decode_directory(bytes, bytes.size(), "a.sfx").records[number];
        return Bytes(bytes.begin() + r.offset, bytes.begin() + r.offset + r.length);
    }

    std::vector<sfx::RECORD> records;
};

const sfx::WaveFormat kMono16 = sfx::pcm_format(1, 1000, 16);
const sfx::WaveFormat kStereo8 = sfx::pcm_format(2, 1000, 8);

// Each set of options, and the edit it stands for.
struct OptionCase {
    std::vector<std::string> options;
    sfx::SoundEdit edit;
};
const OptionCase kOptionCases[] = {
    {{"--trim", "0.011:0.087"}, Edit().trim(0.011, 0.087)},
    {{"--trim", "0.02:"}, Edit().trim(0.02)},
    {{"--fade-in", "0.013", "--fade-out", "0.021"}, Edit().fadeIn(0.013).fadeOut(0.021)},
    {{"--gain", "-6.5"}, Edit().gain(-6.5)},
    {{"--fit"}, Edit().fit()},
    {{"--trim", ":0.070", "--gain", "4", "--fade-out", "0.01", "--fit"},
     Edit().trim(0, 0.070).fadeOut(0.01).gain(4).fit()},
};

TEST_F(CliEdit, ReplaceWritesTheEditOfTheWave) {
    const Bytes samples = fixtures::samples(2 * 97, 5); // 97 frames, against the original's 120
    fixtures::write_file(path("new.wav"), fixtures::canonical_wave(samples, 1, 1000, 16));
    for (const OptionCase& c : kOptionCases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        SetUp();
        std::vector<std::string> args{"replace", path("a.sfx"), "0", path("new.wav")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("(edited, "), std::string::npos) << r.out;
        EXPECT_EQ(sound(0), sfx::apply_edit(samples, kMono16, c.edit, 120, "new.wav"));
        const Bytes all = data(520);
        EXPECT_EQ(sound(1), Bytes(all.begin() + 240, all.begin() + 420));
    }
}

// The fit is to the original's time: a sound at 1000 Hz in place of one of 50 frames at 2000 Hz
// gets 25 frames.
TEST_F(CliEdit, FitTakesTheOriginalsTime) {
    const Bytes samples = fixtures::samples(2 * 40, 5);
    fixtures::write_file(path("new.wav"), fixtures::canonical_wave(samples, 1, 1000, 16));
    ASSERT_EQ(run({"replace", path("a.sfx"), "2", path("new.wav"), "--fit"}).code, 0);
    EXPECT_EQ(sound(2).size(), 50u);
}

// For all the files of a folder, or a file by its sidecar, whose edits take the place of the
// command line's; sidecars are not files of the batch.
TEST_F(CliEdit, FromEditsEveryFileOrAFileByItsSidecar) {
    const Bytes hum = fixtures::samples(2 * 130, 1), click = fixtures::samples(2 * 33, 2);
    fixtures::write_file(path("in/0000.wav"), fixtures::canonical_wave(hum, 1, 1000, 16));
    fixtures::write_file(path("in/click.wav"), fixtures::canonical_wave(click, 2, 1000, 8));
    write_text(path("in/click.wav.edit"), "--trim 0.003:0.030\n--fade-in 0.005 --gain 2\n");
    const Outcome r =
        run({"replace", path("a.sfx"), "--from", path("in"), "--fade-out", "0.04", "--fit"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(sound(0), sfx::apply_edit(hum, kMono16, Edit().fadeOut(0.04).fit(), 120, "h"));
    EXPECT_EQ(sound(1), sfx::apply_edit(click, kStereo8,
                                        Edit().trim(0.003, 0.030).fadeIn(0.005).gain(2), 90, "c"));
    EXPECT_EQ(run({"check", path("a.sfx")}).code, 0);
}

TEST_F(CliEdit, ABadSidecarOrEditStopsTheBatchAndNothingIsWritten) {
    const Bytes before = fixtures::read_file(path("a.sfx"));
    fixtures::write_file(path("in/0001.wav"),
                         fixtures::canonical_wave(fixtures::samples(20, 2), 2, 1000, 8));
    const struct {
        std::string sidecar;
        std::string says;
    } cases[] = {
        {"--fade-in soon", path("in/0001.wav.edit") + ": --fade-in"},
        {"--loud", path("in/0001.wav.edit") + ": "},
        {"--trim 1:2", path("in/0001.wav") + ": the trim keeps no sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sidecar);
        write_text(path("in/0001.wav.edit"), c.sidecar);
        const Outcome r = run({"replace", path("a.sfx"), "--from", path("in")});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(fixtures::read_file(path("a.sfx")), before);
    }
}

TEST_F(CliEdit, ConvertEditsWhatItConverts) {
    ASSERT_TRUE(audiofix::write_audio(path("s.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                      audiofix::sine(1000, 0.2, 50, 0.5, {1})));
    // The same format as sound 0, so the conversion copies the samples exactly.
    ASSERT_EQ(
        run({"convert", path("s.wav"), path("plain.wav"), "--like", path("a.sfx") + ":0"}).code, 0);
    const Bytes plain = fixtures::read_file(path("plain.wav"));
    const Bytes samples(plain.begin() + sfx::kWaveHeaderSize, plain.end());
    for (const OptionCase& c : kOptionCases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args{"convert", path("s.wav"), path("out.wav"), "--like",
                                      path("a.sfx") + ":0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const Bytes out = fixtures::read_file(path("out.wav"));
        EXPECT_EQ(Bytes(out.begin() + sfx::kWaveHeaderSize, out.end()),
                  sfx::apply_edit(samples, kMono16, c.edit, 120, "s"));
    }
    const Outcome noLike = run({"convert", path("s.wav"), path("o.wav"), "--bits", "8", "--fit"});
    EXPECT_EQ(noLike.code, 2);
    EXPECT_NE(noLike.err.find("--fit needs --like"), std::string::npos) << noLike.err;
    EXPECT_EQ(run({"replace", path("a.sfx"), "0", path("s.wav"), "--trim", "5"}).code, 2);
}

} // namespace
