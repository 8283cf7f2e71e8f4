// Sondera's "Convert to the original sound's format": the replace dialog's check box driven both
// ways on files written with libsndfile, the converted sound previewed and written.
#include "Convert.h"
#include "audio_fixtures.h"
#include "editor_replace_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>

namespace soundtest {
namespace {

// Sound 1, the one replaced, is 11025 Hz mono 8-bit, unlike the file put in its place.
std::vector<Sound> mixedSounds() {
    const sfx::WaveFormat f = pcm(1, 11025, 8);
    QByteArray eight;
    for (int i = 0; i < 800; ++i)
        eight.append(char(128 + std::lround(60 * std::sin(i / 5.0))));
    return {toneSound(330, 60), Sound{f, eight, sfx::kPackerUnk}, toneSound(550, 50)};
}

// Calls `seen` whenever the status line is painted.
class StatusWatch : public QObject {
  public:
    StatusWatch(QLabel* label, std::function<void()> seen) : label_(label), seen_(std::move(seen)) {
        label->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == label_ && e->type() == QEvent::Paint) seen_();
        return false;
    }

  private:
    QLabel* label_;
    std::function<void()> seen_;
};

class ConvertTest : public ReplaceTest {
  protected:
    // An audio file written with libsndfile, as bytes for prepare().
    QByteArray audioFile(int format, const audiofix::Signal& s) {
        const QString path = at("made");
        EXPECT_TRUE(audiofix::write_audio(path.toStdString(), format, s));
        QByteArray bytes = readFile(path);
        QFile::remove(path);
        return bytes;
    }
    QByteArray floatWave() {
        return audioFile(SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                         audiofix::sine(48000, 0.3, 1000, 0.5, {1, 1}));
    }
    // What the window is expected to make of the chosen file for sound 1.
    sfx::Converted expected(const QString& name) const {
        return sfx::convert_audio(at(name).toStdString(), sfx::entry_format(recordsBefore[1]));
    }
    // Ticks or unticks the box, and waits for the conversion it starts.
    void tick(ReplaceBox& box, bool on) {
        ASSERT_NE(box.hwndConvert(), nullptr);
        if (box.hwndConvert()->isChecked() != on)
            QTest::mouseClick(box.hwndConvert(), Qt::LeftButton);
        ASSERT_TRUE(waitForJobs());
        ASSERT_EQ(box.hwndConvert()->isChecked(), on);
    }
};

// The box off, as at every start: the described loader with its texts (a float wave is not PCM,
// a FLAC file not a wave). Ticked, the same files convert and play; unticked again, they are
// refused again.
TEST_F(ConvertTest, TickingAndUntickingReloadsAndPreviewsTheFileTheNewWay) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = prepare(floatWave(), mixedSounds(), "float.wav");
    const sfx::WaveFormat target = sfx::entry_format(w.editor().session().records()[1]);
    EXPECT_FALSE(w.editor().document().bConvertReplace());
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        EXPECT_FALSE(box.hwndConvert()->isChecked());
        EXPECT_EQ(prompts.shown.mid(1), QStringList{"Not a PCM file"});
        EXPECT_TRUE(playButtons(box, false));

        tick(box, true);
        EXPECT_TRUE(w.editor().document().bConvertReplace());
        EXPECT_EQ(prompts.shown.size(), 2); // nothing more to say
        EXPECT_EQ(w.editor().playback().Format(),
                  target); // the preview plays the converted samples
        ASSERT_TRUE(waitForPlayButtons(box));
        box.hwndNew()->click(); // converted again and played
        ASSERT_TRUE(waitForJobs());
        EXPECT_TRUE(playButtons(box, false));
        EXPECT_EQ(w.editor().playback().Format(), target);
        ASSERT_TRUE(waitForPlayButtons(box));

        tick(box, false);
        EXPECT_FALSE(w.editor().document().bConvertReplace());
        EXPECT_EQ(prompts.shown.mid(1), (QStringList{"Not a PCM file", "Not a PCM file"}));
        EXPECT_TRUE(playButtons(box, false));
        EXPECT_FALSE(w.editor().playback().output().busy());
        box.hwndCancel()->click();
    }));
    EXPECT_TRUE(readFile(at("a.sfx")) == archiveBefore);

    // A FLAC file with the box off is not a wave, as before.
    writeFile(at("s.flac"),
              audioFile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, audiofix::sine(48000, 0.1, 1000, 0.5)));
    prompts.files.push_back(at("s.flac"));
    prompts.shown.clear();
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        EXPECT_EQ(prompts.shown.mid(1), QStringList{"Not a valid wave file"});
        EXPECT_TRUE(playButtons(box, false));
    }));
    EXPECT_TRUE(buttonsEnabled());
}

// Checked, a FLAC file replaces sound 1 in that sound's format: the entry keeps its channels, rate,
// bits and extra word, with block align and byte rate to match, and holds the samples previewed.
TEST_F(ConvertTest, CheckedReplacesTheSoundWithAConvertedFlacInTheOriginalFormat) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = prepare(
        audioFile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, audiofix::sine(48000, 0.3, 1000, 0.5, {1, 1})),
        mixedSounds(), "tone.flac");
    const sfx::Converted converted = expected("tone.flac");
    prompts.answers = {true};
    QList<bool> boxUsable; // while the archive is written, at each status shown
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        tick(box, true);
        ASSERT_TRUE(waitForPlayButtons(box));
        StatusWatch watch(box.hwndStatus(), [&] { boxUsable << box.hwndConvert()->isEnabled(); });
        box.hwndOk()->click();
        ASSERT_TRUE(waitForJobs());
    }));
    EXPECT_FALSE(boxUsable.isEmpty());
    EXPECT_FALSE(boxUsable.contains(true));
    EXPECT_EQ(prompts.shown, (QStringList{"open file: ", "Not a valid wave file",
                                          "Are you sure you want to replace the sound ?"}));

    const QByteArray after = readFile(at("a.sfx"));
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(after.data()), std::size_t(after.size()));
    const sfx::Directory dir = sfx::decode_directory(bytes, bytes.size(), "a.sfx");
    EXPECT_EQ(w.editor().session().records(), dir.records);
    const auto n = std::int32_t(converted.samples.size());
    EXPECT_EQ(dir.records[1],
              (sfx::RECORD{n, recordsBefore[1].offset, 1, 1, 11025, 11025, 1, 8, sfx::kPackerUnk}));
    EXPECT_NEAR(n, 0.3 * 11025, 2);
    const auto sound = bytes.subspan(std::size_t(dir.records[1].offset), std::size_t(n));
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), converted.samples.begin()));
    EXPECT_NEAR(audiofix::frequency(audiofix::middle(audiofix::pcm_values(sound, 8)), 11025, 128),
                1000.0, 0.1);
    const std::vector<Sound> sounds = mixedSounds();
    EXPECT_TRUE(after.mid(dir.records[0].offset, dir.records[0].length) == sounds[0].samples);
    EXPECT_TRUE(after.mid(dir.records[2].offset) == sounds[2].samples);
    EXPECT_TRUE(w.editor().document().bConvertReplace()); // kept for the next replacement
}

// The choice stays while the program runs and starts off again with it.
TEST_F(ConvertTest, TheChoiceIsKeptUntilTheProgramEnds) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = prepare(floatWave(), mixedSounds(), "float.wav");
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        tick(box, true);
        ASSERT_TRUE(waitForPlayButtons(box));
    }));
    prompts.files.push_back(at("float.wav"));
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        EXPECT_TRUE(box.hwndConvert()->isChecked());
        EXPECT_TRUE(box.isVisible());
        EXPECT_EQ(w.editor().playback().Format(),
                  sfx::entry_format(w.editor().session().records()[1])); // converted at once
        ASSERT_TRUE(waitForPlayButtons(box));
    }));
    EXPECT_EQ(prompts.shown,
              (QStringList{"open file: ", "Not a PCM file", "open file: " + at("float.wav")}));
    EXPECT_FALSE(SonderaWindow(&prompts).editor().document().bConvertReplace());
}

// "Match the original sound's loudness" converts (it ticks the convert box) and makes the new sound
// as loud as the one it replaces: the status line names the gain, and REPLACE writes the samples
// the core's matched conversion makes.
TEST_F(ConvertTest, MatchingLoudnessNamesTheGainInTheStatusLineAndWritesIt) {
    REQUIRE_OUTPUT();
    SonderaWindow& w =
        prepare(audioFile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, audiofix::sine(22050, 0.5, 500, 0.05)),
                mixedSounds(), "quiet.wav");
    const sfx::RECORD old = recordsBefore[1];
    // Measured with the archive closed again before the replace: Windows renames nothing over a
    // file that is open.
    const sfx::Converted matched = [&] {
        const sfx::File archive(at("a.sfx").toStdString(), sfx::File::Mode::Read);
        return sfx::convert_matched(at("quiet.wav").toStdString(), sfx::entry_format(old),
                                    sfx::measure_sound(archive, old, 1));
    }();
    ASSERT_TRUE(matched.match);
    QString gain = QString::fromStdString(sfx::describe_match(*matched.match, "sound 1"));
    gain[0] = gain[0].toUpper();
    ASSERT_TRUE(gain.startsWith("Louder by ")) << gain.toStdString();
    EXPECT_FALSE(w.editor().document().bMatchLoudness()); // off at the start
    prompts.answers = {true};
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        QTest::mouseClick(box.hwndMatch(), Qt::LeftButton);
        ASSERT_TRUE(waitForJobs());
        EXPECT_TRUE(box.hwndConvert()->isChecked() && box.hwndMatch()->isChecked());
        EXPECT_EQ(box.hwndStatus()->text(), gain);
        ASSERT_TRUE(waitForPlayButtons(box));
        box.hwndOk()->click();
        ASSERT_TRUE(waitForJobs());
    }));
    const QByteArray after = readFile(at("a.sfx"));
    const sfx::RECORD written = w.editor().session().records()[1];
    EXPECT_EQ(std::size_t(written.length), matched.samples.size())
        << prompts.shown.join(" | ").toStdString();
    EXPECT_TRUE(after.mid(written.offset, written.length) == bytesOf(matched.samples));
}

// A file the decoder cannot read: one message naming it with the decoder's reason, and only
// CANCEL (and the box) usable.
TEST_F(ConvertTest, AFileTheDecoderCannotReadGivesOneMessageNamingIt) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = prepare(QByteArray(400, 'x'), mixedSounds(), "notes.txt");
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        tick(box, true);
        ASSERT_EQ(prompts.shown.size(), 3) << prompts.shown.join(" | ").toStdString();
        EXPECT_EQ(prompts.shown[1], "Not a valid wave file");
        EXPECT_TRUE(prompts.shown[2].startsWith(at("notes.txt") +
                                                ": not an audio file the decoder can read ("))
            << prompts.shown[2].toStdString();
        EXPECT_TRUE(playButtons(box, false));
        EXPECT_FALSE(w.editor().playback().output().busy());
        EXPECT_TRUE(box.hwndConvert()->isEnabled());
    }));
    EXPECT_TRUE(readFile(at("a.sfx")) == archiveBefore);
}

// A file cut short converts as far as it goes, and the user hears of it before the preview; one
// with no samples at all is refused as an empty "data" chunk is, with only CANCEL usable.
TEST_F(ConvertTest, AShortFileIsSaidToBeShortAndAnEmptyOneIsRefused) {
    REQUIRE_OUTPUT();
    QByteArray cut = floatWave();
    cut.chop(cut.size() / 2);
    SonderaWindow& w = prepare(cut, mixedSounds(), "cut.wav");
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        tick(box, true);
        ASSERT_EQ(prompts.shown.size(), 3) << prompts.shown.join(" | ").toStdString();
        EXPECT_TRUE(prompts.shown[2].startsWith(at("cut.wav") + ": the file ends early: "))
            << prompts.shown[2].toStdString();
        EXPECT_EQ(w.editor().playback().Format(),
                  sfx::entry_format(w.editor().session().records()[1]));
        EXPECT_TRUE(waitForPlayButtons(box));
    }));
    writeFile(at("empty.wav"),
              audioFile(SF_FORMAT_WAV | SF_FORMAT_FLOAT, audiofix::Signal{48000, 1, {}}));
    prompts.files.push_back(at("empty.wav"));
    prompts.shown.clear();
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        EXPECT_EQ(prompts.shown.mid(1),
                  QStringList{at("empty.wav") +
                              ": there are no samples in it, and a sound needs at least one"});
        EXPECT_TRUE(playButtons(box, false));
    }));
    EXPECT_TRUE(readFile(at("a.sfx")) == archiveBefore);
}

// A conversion that takes a while (twelve seconds of input, so that even a fast machine reports
// its progress more than once) runs in the background: a bar in the status line's place moves
// from the start to the end of the input, the dialog's commands are locked and a close waits, and
// the line comes back when it is done.
TEST_F(ConvertTest, ALongConversionShowsItsProgress) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = prepare(
        audioFile(SF_FORMAT_WAV | SF_FORMAT_FLOAT, audiofix::sine(48000, 12.0, 440, 0.5, {1, 1})),
        mixedSounds(), "long.wav");
    w.setProgressDelays(0, 500);
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        QList<int> values;
        QObject::connect(box.hwndProgress(), &QProgressBar::valueChanged, &box,
                         [&](int v) { values << v; });
        bool shownOverStatus = false, locked = true;
        QObject::connect(box.hwndProgress(), &QProgressBar::valueChanged, &box, [&] {
            shownOverStatus = box.hwndProgress()->isVisible() && !box.hwndStatus()->isVisible() &&
                              box.hwndProgress()->geometry() == box.hwndStatus()->geometry();
            for (const QWidget* item : box.commandItems())
                locked = locked && !item->isEnabled();
            if (values.size() == 1) QTest::keyClick(&box, Qt::Key_Escape); // it must wait
        });
        tick(box, true);
        EXPECT_TRUE(locked);
        EXPECT_EQ(prompts.shown.mid(2), QStringList{"Please wait until the sound is converted."});
        EXPECT_TRUE(box.isVisible());
        EXPECT_TRUE(box.hwndConvert()->isEnabled() && box.hwndCancel()->isEnabled());
        ASSERT_GE(values.size(), 3) << values.size();
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_EQ(values.back(), 1000);
        EXPECT_TRUE(shownOverStatus);
        EXPECT_FALSE(box.hwndProgress()->isVisible());
        EXPECT_TRUE(box.hwndStatus()->isVisible());
        EXPECT_EQ(box.hwndStatus()->text(), "Press 'Replace' to continue.");
        w.editor().playback().output().stopCurrent();
    }));
}

} // namespace
} // namespace soundtest
