// Sondera's Sound View and the commands that came with it, through the real widgets on the
// offscreen platform, with a recording sound output: the view follows the selected row, shows
// the new sound under the original while the replace dialog is open, plays from a click or a
// selection, zooms around the mouse; Escape and the view's Stop end what plays; the edits made in
// the view are written byte for byte as sfxtool writes the same options.
#include "App.h"
#include "RecordingOutput.h"
#include "SoundView.h"
#include "editor_window_fixture.h"
#include "sound_archive.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QWheelEvent>
#include <cmath>
#include <sstream>

namespace {

using namespace soundtest;

constexpr int kWaitMs = 10'000;

QByteArray le16(std::uint16_t v) {
    return QByteArray(1, char(v & 0xff)) + QByteArray(1, char(v >> 8));
}
QByteArray le32(std::uint32_t v) {
    return le16(std::uint16_t(v)) + le16(std::uint16_t(v >> 16));
}

// A wave with an 18-byte "fmt " chunk (so the entry's extra word is the file's, in the window as
// on the command line).
QByteArray waveFile(const sfx::WaveFormat& f, const QByteArray& samples) {
    const QByteArray fmt = le16(f.format) + le16(f.channels) + le32(f.rate) + le32(f.byte_rate) +
                           le16(f.block_align) + le16(f.bits) + le16(0);
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(18) + fmt + "data" +
                      le32(std::uint32_t(samples.size())) + samples;
    if (samples.size() % 2) body.append('\0');
    return "RIFF" + le32(std::uint32_t(body.size())) + body;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SoundViewTest : public WindowInTempFolder {
  protected:
    // Sounds 0 to 2: 60, 70 and 50 ms of tones at 22050 Hz, mono 16-bit.
    std::vector<Sound> sounds{toneSound(330, 60), toneSound(440, 70), toneSound(550, 50)};

    SonderaWindow& load() {
        writeFile(at("a.sfx"), archiveBytes(sounds));
        writeFile(at("a.txt"), indexBytes(sounds.size()));
        window = std::make_unique<SonderaWindow>(&prompts, &output);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->FillLists();
        window->hwndList()->setCurrentRow(0);
        window->OpenFromList();
        prompts.shown.clear();
        return *window;
    }

    SoundView& showView() {
        window->soundViewAction()->trigger();
        SoundView* view = window->soundView();
        EXPECT_NE(view, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
        view->resize(800, 500);
        return *view;
    }

    static bool waveShown(WaveView* v, std::uint64_t frames) {
        return QTest::qWaitFor([&] { return v->wave() && v->wave()->frames() == frames; }, kWaitMs);
    }

    // A point in the waveform of `v`, `fraction` of the way across.
    static QPoint inWave(WaveView* v, double fraction) {
        const QRect r = v->waveRect();
        return {int(r.width() * fraction), r.center().y()};
    }

    RecordingOutput output;
};

TEST_F(SoundViewTest, OpensFromTheMenuAndF4AndFollowsTheSelectedRow) {
    SonderaWindow& w = load();
    QStringList texts;
    for (const QAction* a : w.soundMenu())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    ASSERT_GE(texts.size(), 5);
    EXPECT_EQ(texts.mid(0, 5),
              QStringList({"Play", "Replace...", "Sound View", "-", "Save Sound As..."}));
    EXPECT_EQ(w.soundViewAction()->shortcut(), QKeySequence(Qt::Key_F4));
    EXPECT_EQ(w.undoAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(w.soundView(), nullptr); // nothing of it until asked for

    w.setCurrentRow(1);
    SoundView& view = showView();
    EXPECT_FALSE(view.isModal());
    EXPECT_TRUE(view.isWindow());
    ASSERT_TRUE(waveShown(view.originalView(), 70 * 22050 / 1000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return view.originalInfo()->text().contains("LUFS"); }, kWaitMs));
    EXPECT_TRUE(view.originalInfo()->text().startsWith("Sound 1: 22050 Hz mono 16-bit"))
        << view.originalInfo()->text().toStdString();
    EXPECT_FALSE(view.newView()->isVisible()); // no replace, no new sound
    w.setCurrentRow(2);
    EXPECT_TRUE(waveShown(view.originalView(), 50 * 22050 / 1000));
    EXPECT_TRUE(w.isEnabled()); // beside the window, not over it
}

// A click plays from there, a selection alone with Space; the overview stays the whole sound.
TEST_F(SoundViewTest, AClickPlaysFromThereAndASelectionAlone) {
    SonderaWindow& w = load();
    w.setCurrentRow(0);
    SoundView& view = showView();
    WaveView* wave = view.originalView();
    ASSERT_TRUE(waveShown(wave, 1323));
    const QPoint at = inWave(wave, 0.5);
    const std::uint64_t frame = wave->frameAt(at.x());
    QTest::mouseClick(wave, Qt::LeftButton, {}, at);
    ASSERT_EQ(output.played.size(), 1u);
    EXPECT_EQ(output.played.back().bytes, qsizetype((1323 - frame) * 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.hwndPlayAll()->isEnabled(); }, kWaitMs));

    const QPoint a = inWave(wave, 0.2), b = inWave(wave, 0.4);
    QTest::mousePress(wave, Qt::LeftButton, {}, a);
    QTest::mouseMove(wave, (a + b) / 2);
    QTest::mouseMove(wave, b);
    QTest::mouseRelease(wave, Qt::LeftButton, {}, b);
    ASSERT_TRUE(wave->selection());
    const auto [from, to] = *wave->selection();
    EXPECT_EQ(from, wave->frameAt(a.x()));
    EXPECT_EQ(to, wave->frameAt(b.x()));
    QTest::keyClick(&view, Qt::Key_Space);
    ASSERT_EQ(output.played.size(), 2u);
    EXPECT_EQ(output.played.back().bytes, qsizetype((to - from) * 2));
}

// Ctrl+wheel zooms in around the mouse: the frame under it stays under it.
TEST_F(SoundViewTest, CtrlWheelZoomsAroundTheMouse) {
    SonderaWindow& w = load();
    w.setCurrentRow(0);
    SoundView& view = showView();
    WaveView* wave = view.originalView();
    ASSERT_TRUE(waveShown(wave, 1323));
    const QPoint at = inWave(wave, 0.3);
    for (int step = 1; step <= 3; ++step) {
        const std::uint64_t before = wave->frameAt(at.x());
        const double perPixel = wave->perPixel();
        QWheelEvent wheel(at, wave->mapToGlobal(at), {}, {0, 120}, Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(wave, &wheel);
        EXPECT_NEAR(wave->perPixel(), perPixel / WaveView::kZoomStep, 1e-12) << step;
        EXPECT_NEAR(double(wave->frameAt(at.x())), double(before), 1.0) << step;
    }
    EXPECT_GT(view.scale().perPixel, 0);      // zoomed: the whole sound no longer fills the width
    EXPECT_EQ(wave->wave()->frames(), 1323u); // the overview still draws all of it
}

// Space on the list plays the selected sound as a double click does; Escape, anywhere in the
// window, and the view's Stop end it at once, as if it had ended.
TEST_F(SoundViewTest, SpacePlaysAndEscapeOrStopEndsTheSound) {
    SonderaWindow& w = load();
    output.playMs = 60'000;
    w.setCurrentRow(2);
    QTest::keyClick(w.hwndDisplay(), Qt::Key_Space);
    ASSERT_EQ(output.played.size(), 1u);
    EXPECT_EQ(output.played.back().bytes, sounds[2].samples.size());
    EXPECT_FALSE(w.hwndPlayAll()->isEnabled());
    QTest::keyClick(w.hwndDisplay(), Qt::Key_Escape);
    EXPECT_TRUE(w.hwndPlayAll()->isEnabled());
    EXPECT_TRUE(w.hwndUndo()->isEnabled());
    EXPECT_EQ(w.editor().playback().state(), PlaybackController::State::Idle);

    SoundView& view = showView();
    QTest::keyClick(w.hwndDisplay(), Qt::Key_Space);
    EXPECT_TRUE(view.stopButton()->isEnabled());
    QTest::mouseClick(view.stopButton(), Qt::LeftButton);
    EXPECT_TRUE(w.hwndReplace()->isEnabled());
    EXPECT_FALSE(view.stopButton()->isEnabled());
}

// The preview stopped from the view counts as finished: REPLACE can be used.
TEST_F(SoundViewTest, AnInterruptedPreviewCountsAsFinished) {
    SonderaWindow& w = load();
    SoundView& view = showView();
    w.setCurrentRow(1);
    writeFile(at("new.wav"), waveFile(pcm(1, 22050, 16), tone16(pcm(1, 22050, 16), 660, 40)));
    prompts.files.push_back(at("new.wav"));
    output.playMs = 60'000;
    ASSERT_TRUE(inReplaceBox([&](ReplaceBox& box) {
        EXPECT_FALSE(box.hwndOk()->isEnabled()); // the preview plays
        ASSERT_TRUE(waveShown(view.newView(), 882));
        EXPECT_TRUE(view.newView()->isVisible());
        EXPECT_TRUE(view.originalView()->isVisible());
        QTest::mouseClick(view.stopButton(), Qt::LeftButton);
        EXPECT_TRUE(box.hwndOk()->isEnabled());
        EXPECT_TRUE(box.hwndNew()->isEnabled());
    }));
}

// The new sound's handles: its start and end drag the trim, at the top they drag the fades; the
// boxes follow, and the dialog's edit with them.
TEST_F(SoundViewTest, TheHandlesDragTheTrimAndTheFades) {
    SonderaWindow& w = load();
    SoundView& view = showView();
    w.setCurrentRow(1);
    const sfx::WaveFormat f = pcm(1, 22050, 16);
    writeFile(at("new.wav"), waveFile(f, tone16(f, 660, 60)));
    prompts.files.push_back(at("new.wav"));
    ASSERT_TRUE(inReplaceBox([&](ReplaceBox&) {
        WaveView* wave = view.newView();
        ASSERT_TRUE(waveShown(wave, 1323));
        const QRect r = wave->waveRect();
        const auto drag = [&](QPoint from, QPoint to) {
            QTest::mousePress(wave, Qt::LeftButton, {}, from);
            QTest::mouseMove(wave, (from + to) / 2);
            QTest::mouseMove(wave, to);
            QTest::mouseRelease(wave, Qt::LeftButton, {}, to);
        };
        const auto seconds = [](std::uint64_t frames) {
            return std::round(double(frames) / 22050 * 1000) / 1000; // as the box shows it
        };
        const int lower = r.bottom() - 5, top = r.top() + 5;
        const QPoint trimTo(r.width() / 4, lower);
        drag({1, lower}, trimTo);
        EXPECT_DOUBLE_EQ(view.trimStartBox()->value(), seconds(wave->frameAt(trimTo.x())));
        EXPECT_DOUBLE_EQ(w.editor().replace().newSound().edit().trim_start, view.trimStartBox()->value());
        const int start = int(std::lround(wave->xOf(w.editor().soundView().editFrames()->start)));
        const QPoint fadeTo(r.width() / 2, top);
        drag({start, top}, fadeTo);
        EXPECT_NEAR(view.fadeInBox()->value(),
                    seconds(wave->frameAt(fadeTo.x())) - view.trimStartBox()->value(), 0.0011);
        const QPoint endTo(r.width() * 3 / 4, lower);
        const int end = int(std::lround(wave->xOf(w.editor().soundView().editFrames()->end)));
        drag({end - 1, lower}, endTo);
        EXPECT_DOUBLE_EQ(view.trimEndBox()->value(), seconds(wave->frameAt(endTo.x())));
        EXPECT_TRUE(w.editor().replace().newSound().edit().trim_end.has_value());
        EXPECT_EQ(view.fadeOutBox()->value(), 0);
    }));
}

// A new sound longer than the original is flagged in the view and in the dialog's status line
// while the view shows; fitted, it no longer is. Without the view the status line is as always.
TEST_F(SoundViewTest, ALongerNewSoundIsFlaggedWhileTheViewShows) {
    SonderaWindow& w = load();
    w.setCurrentRow(1);
    const sfx::WaveFormat f = pcm(1, 22050, 16);
    writeFile(at("long.wav"), waveFile(f, tone16(f, 660, 120)));
    prompts.files.push_back(at("long.wav"));
    ASSERT_TRUE(inReplaceBox([&](ReplaceBox& box) {
        EXPECT_EQ(box.hwndStatus()->text(), "Press 'Replace' to continue.");
    }));
    SoundView& view = showView();
    prompts.files.push_back(at("long.wav"));
    ASSERT_TRUE(inReplaceBox([&](ReplaceBox& box) {
        EXPECT_EQ(box.hwndStatus()->text(), "Longer than the original: 0.120 s against 0.070 s.")
            << box.hwndStatus()->text().toStdString();
        EXPECT_TRUE(view.warning()->isVisible());
        view.fitBox()->click();
        EXPECT_EQ(box.hwndStatus()->text(), "Press 'Replace' to continue.");
        EXPECT_FALSE(view.warning()->isVisible());
        view.fitBox()->click();
        EXPECT_TRUE(view.warning()->isVisible());
        // A warning, never a refusal: REPLACE comes once the preview has ended.
        EXPECT_TRUE(QTest::qWaitFor([&] { return box.hwndOk()->isEnabled(); }, kWaitMs));
    }));
}

// The window's REPLACE with edits typed in the view writes the archive sfxtool writes with the
// same options, byte for byte.
TEST_F(SoundViewTest, TheWindowsEditsAreTheCommandLines) {
    struct Case {
        double trimStart, trimEnd, fadeIn, fadeOut, gain;
        bool fit;
    };
    const Case cases[] = {
        {0.005, 0, 0, 0, 0, false},       {0.004, 0.061, 0.01, 0.015, 0, false},
        {0, 0, 0.02, 0, -3.5, true},      {0.01, 0, 0, 0.03, 6, true},
        {0, 0.03, 0.005, 0.005, 0, true},
    };
    const sfx::WaveFormat stereo = pcm(2, 22050, 16);
    const QByteArray wave = waveFile(stereo, tone16(stereo, 700, 90));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trimStart + c.trimEnd + c.fadeIn + c.fadeOut + c.gain);
        window.reset();
        SonderaWindow& w = load();
        SoundView& view = showView();
        writeFile(at("new.wav"), wave);
        writeFile(at("b.sfx"), readFile(at("a.sfx")));
        w.setCurrentRow(1);
        prompts.files.push_back(at("new.wav"));
        prompts.answers.push_back(true);
        ASSERT_TRUE(inReplaceBox([&](ReplaceBox& box) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return box.hwndOk()->isEnabled(); }, kWaitMs));
            view.trimStartBox()->setValue(c.trimStart);
            view.trimEndBox()->setValue(c.trimEnd);
            view.fadeInBox()->setValue(c.fadeIn);
            view.fadeOutBox()->setValue(c.fadeOut);
            view.gainBox()->setValue(c.gain);
            view.fitBox()->setChecked(c.fit);
            box.hwndOk()->click();
        }));
        ASSERT_TRUE(waitForJobs());
        std::vector<std::string> args{"replace", at("b.sfx").toStdString(), "1",
                                      at("new.wav").toStdString()};
        const auto add = [&](const char* option, double v) {
            if (v != 0) args.insert(args.end(), {option, std::to_string(v)});
        };
        if (c.trimStart != 0 || c.trimEnd != 0)
            args.insert(args.end(), {"--trim", std::to_string(c.trimStart) + ":" +
                                                   (c.trimEnd != 0 ? std::to_string(c.trimEnd)
                                                                   : std::string())});
        add("--fade-in", c.fadeIn);
        add("--fade-out", c.fadeOut);
        add("--gain", c.gain);
        if (c.fit) args.push_back("--fit");
        std::ostringstream out, err;
        ASSERT_EQ(sfxtool::run_sfxtool(args, out, err), 0) << err.str();
        EXPECT_EQ(readFile(at("a.sfx")), readFile(at("b.sfx")));
        EXPECT_NE(readFile(at("a.sfx")), archiveBytes(sounds));
    }
}

} // namespace
