// Sondera's playback in the window: Play All, Stop, a double click, refused formats, unreadable
// sounds and a request while a sound plays, through the real sound server.
#include "editor_sound_fixture.h"
#include "sink_monitor.h"

#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace soundtest {
namespace {

std::vector<Sound> tones(int n, int ms) {
    std::vector<Sound> out;
    for (int i = 0; i < n; ++i)
        out.push_back(toneSound(440.0 * (i + 1), ms));
    return out;
}

class PlaybackTest : public SoundWindowTest {
  protected:
    // Every row the selection moves to, in order.
    void followSelection() {
        QObject::connect(window->hwndDisplay()->selectionModel(),
                         &QItemSelectionModel::currentRowChanged, window.get(),
                         [this](const QModelIndex& row) { selected.push_back(row.row()); });
    }
    std::vector<int> selected;
};

TEST_F(PlaybackTest, PlayAllPlaysEverySoundInOrderThenEnablesBothButtons) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = load(tones(3, 80));
    w.setCurrentRow(2);
    followSelection();
    QSignalSpy ends(&w.editor().playback().output(), &AudioOutput::ended);

    QTest::mouseClick(w.hwndPlayAll(), Qt::LeftButton);
    EXPECT_TRUE(buttonsDisabled());
    EXPECT_TRUE((w.editor().playback().state() == PlaybackController::State::All));
    ASSERT_TRUE(waitForButtons());

    EXPECT_EQ(selected, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ends.count(), 3);
    EXPECT_FALSE((w.editor().playback().state() == PlaybackController::State::All));
    EXPECT_EQ(w.editor().playback().state(), PlaybackController::State::Idle);
    EXPECT_FALSE(w.editor().playback().output().busy());
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(" | ").toStdString();
}

TEST_F(PlaybackTest, StopDuringTheSecondOfFiveLetsItFinishAndPlaysNoMore) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = load(tones(5, 100));
    followSelection();
    QSignalSpy ends(&w.editor().playback().output(), &AudioOutput::ended);
    // "Stop" is pressed as soon as the second sound has started.
    QObject::connect(w.hwndDisplay()->selectionModel(), &QItemSelectionModel::currentRowChanged, &w,
                     [&w](const QModelIndex& row) {
                         if (row.row() == 1)
                             QMetaObject::invokeMethod(w.hwndStop(), &QPushButton::click,
                                                       Qt::QueuedConnection);
                     });

    QTest::mouseClick(w.hwndPlayAll(), Qt::LeftButton);
    ASSERT_TRUE(waitForButtons());

    EXPECT_EQ(selected, (std::vector<int>{0, 1}));
    EXPECT_EQ(ends.count(), 2); // the second sound played to its end
    EXPECT_FALSE((w.editor().playback().state() == PlaybackController::State::All));
    EXPECT_EQ(w.editor().playback().state(), PlaybackController::State::Idle);
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(" | ").toStdString();
}

TEST_F(PlaybackTest, ADoubleClickPlaysTheSoundTheRowsNumberNames) {
    REQUIRE_OUTPUT();
    // Three rates, so the format played tells the sounds apart.
    SonderaWindow& w =
        load({toneSound(440, 60, 8000), toneSound(440, 60, 11025), toneSound(440, 60, 22050)});
    w.editor().sounds().setData(w.editor().sounds().index(0), QStringLiteral("  2. moved"));
    QSignalSpy ends(&w.editor().playback().output(), &AudioOutput::ended);

    doubleClick(w.hwndDisplay(), 0);
    EXPECT_TRUE(buttonsDisabled());
    EXPECT_EQ(w.editor().playback().Format(), FormatFromRecord(w.editor().session().records()[2]));
    EXPECT_EQ(w.editor().playback().Format().rate, 22050u);
    ASSERT_TRUE(waitForButtons());
    EXPECT_EQ(ends.count(), 1);
    EXPECT_EQ(w.currentRow(), 0);
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(" | ").toStdString();
}

// A format the device refuses says so; the controls come back as after a sound that ended (they
// used to stay locked for the rest of the session), Undo among them.
TEST_F(PlaybackTest, ARefusedFormatSaysSoAndTheControlsComeBack) {
    REQUIRE_OUTPUT();
    Sound adpcm = toneSound(440, 60);
    adpcm.format.format = 2; // stored as it is; the device cannot take it
    SonderaWindow& w = load({toneSound(440, 60), adpcm});

    doubleClick(w.hwndDisplay(), 1);
    EXPECT_EQ(prompts.shown, QStringList{"WaveOutOpen Failed"});
    EXPECT_EQ(w.editor().playback().Format().format, 2);
    EXPECT_FALSE(w.editor().playback().output().busy());
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_TRUE(w.hwndUndo()->isEnabled());

    // Play All stops at it with the same message, and everything comes back.
    prompts.shown.clear();
    QTest::mouseClick(w.hwndPlayAll(), Qt::LeftButton);
    ASSERT_TRUE(waitForButtons());
    EXPECT_EQ(prompts.shown, QStringList{"WaveOutOpen Failed"});
    EXPECT_FALSE((w.editor().playback().state() == PlaybackController::State::All));
    EXPECT_TRUE(w.hwndUndo()->isEnabled());
}

// A sound the archive no longer holds plays nothing; the buttons come back at once.
struct UnreadableCase {
    const char* name;
    bool playAll;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnreadableSound : public PlaybackTest,
                        public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableSound, SaysFailedToOpenInputFileAndPlaysNothing) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = load(tones(3, 60));
    // Cut the archive inside the first sound: every range now reaches past its end. It is
    // loaded again, as an archive changed on disk must be before anything plays from it.
    QFile::resize(at("a.sfx"), qint64(sfx::directory_end(3)) + 10);
    w.OpenFromList();
    prompts.shown.clear();
    QSignalSpy ends(&w.editor().playback().output(), &AudioOutput::ended);

    if (GetParam().playAll)
        QTest::mouseClick(w.hwndPlayAll(), Qt::LeftButton);
    else
        doubleClick(w.hwndDisplay(), 1);
    EXPECT_EQ(prompts.shown, QStringList{"Failed to open input file"});
    EXPECT_FALSE(w.editor().playback().output().busy());
    EXPECT_FALSE((w.editor().playback().state() == PlaybackController::State::All));
    EXPECT_TRUE(buttonsEnabled());
    QTest::qWait(0);
    EXPECT_EQ(ends.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Window, UnreadableSound,
                         ::testing::Values(UnreadableCase{"DoubleClick", false},
                                           UnreadableCase{"PlayAll", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackTest, ARequestDuringPlayAllReplacesThePlayingSoundAndEndsTheMode) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = load(tones(3, 150));
    QSignalSpy ends(&w.editor().playback().output(), &AudioOutput::ended);
    followSelection();

    QTest::mouseClick(w.hwndPlayAll(), Qt::LeftButton);
    ASSERT_TRUE(w.editor().playback().output().busy());
    doubleClick(w.hwndDisplay(), 2); // while sound 0 plays
    EXPECT_FALSE((w.editor().playback().state() == PlaybackController::State::All));
    EXPECT_EQ(w.editor().playback().Format(), FormatFromRecord(w.editor().session().records()[2]));
    EXPECT_TRUE(buttonsDisabled());
    ASSERT_TRUE(waitForButtons());

    EXPECT_EQ(ends.count(), 1); // only the new sound ends; the first one was cut off silently
    EXPECT_EQ(selected, (std::vector<int>{0, 2}));
    EXPECT_FALSE(w.editor().playback().output().busy());
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(" | ").toStdString();
}

// The load's message boxes let the playing sound end; Play All must not go on with the old
// directory into the newly opened archive.
TEST_F(PlaybackTest, OpeningAnotherArchiveEndsPlayAll) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = load(tones(3, 300));
    const sfx::WaveFormat f8 = pcm(1, 11025, 8);
    // As many sounds as a, and long enough that a's entries fall inside it: read from b, they
    // would play.
    const Sound quiet{f8, QByteArray(15000, char(0x80)), 0};
    writeFile(at("b.sfx"), archiveBytes({quiet, quiet, quiet}));
    writeFile(at("b.txt"), "x\ny\nz\n");
    w.FillLists();
    ASSERT_EQ(w.hwndList()->item(1)->text(), "b.sfx");
    QSignalSpy ends(&w.editor().playback().output(), &AudioOutput::ended);

    QTest::mouseClick(w.hwndPlayAll(), Qt::LeftButton);
    ASSERT_TRUE(w.editor().playback().output().busy());
    prompts.messageUpMs = 800; // "3 sounds in file" is read while sound 0 ends
    doubleClick(w.hwndList(), 1);
    prompts.messageUpMs = 0;
    ASSERT_TRUE(QTest::qWaitFor([this] { return prompts.up == 0; }, kWaitMs));
    ASSERT_TRUE(waitForButtons());

    EXPECT_EQ(w.editor().session().szFile(), "b.sfx");
    EXPECT_EQ(w.editor().session().records().size(), 3u);
    EXPECT_FALSE((w.editor().playback().state() == PlaybackController::State::All));
    EXPECT_EQ(ends.count(), 1); // the sound that was playing, and nothing after it
    EXPECT_FALSE(w.editor().playback().output().busy());
    EXPECT_EQ(prompts.shown, QStringList{"3 sounds in file"});
}

TEST_F(PlaybackTest, ADoubleClickedToneFromTheArchiveReachesTheSinkWhole) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = load({toneSound(440, 100), toneSound(440, 500)});
    SinkMonitor recorder(44100);
    START_RECORDING(recorder);
    doubleClick(w.hwndDisplay(), 1);
    ASSERT_TRUE(waitForButtons());
    ASSERT_TRUE(recorder.more(0.5));
    const Heard h = analyse(recorder.data(), recorder.rate());
    EXPECT_GE(h.seconds, 0.95 * 0.5);
    EXPECT_LE(h.seconds, 0.5 + 0.05);
    EXPECT_NEAR(h.hz, 440, 440 * 0.02);
    std::printf("heard %.2f s of 0.50 s at %.1f Hz, %d dropouts\n", h.seconds, h.hz, h.dropouts);
}

TEST_F(PlaybackTest, PlayAllAndADoubleClickWithNoArchiveOpenSaySo) {
    window = std::make_unique<SonderaWindow>(&prompts);
    window->editor().sounds().reset({QStringLiteral("  0. left over")}, {});
    window->setCurrentRow(0);
    window->PlaySelected();
    window->editor().PlayAll();
    EXPECT_EQ(prompts.shown, (QStringList{"No sfx file open", "No sfx file open"}));
    EXPECT_TRUE(buttonsEnabled());
}

TEST(SoundNumber, ReadsTheLeadingNumberOfARow) {
    const std::vector<std::pair<QString, int>> table = {
        {"  7. Door", 7}, {"120. Bell", 120}, {"  0. ", 0}, {"12x", 12}, {"name", 0}, {"", 0},
    };
    for (const auto& [row, n] : table)
        EXPECT_EQ(SoundNumber(row), n) << row.toStdString();
}

} // namespace
} // namespace soundtest
