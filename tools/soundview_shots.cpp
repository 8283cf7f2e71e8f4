// soundview_shots: puts Sondera's Sound View through the states its screenshots show, on the
// display it is given (tools/soundview-shots.sh runs it under Xvfb and takes each picture). It
// opens ARCHIVE, selects sound NUMBER and shows the view, then after each line read from stdin
// goes on to the next state, printing its name: "sound", "zoomed", "selection", "replacement".
// The replacement is WAVE, edited with a fade out and fitted to the original's length.
//   soundview_shots ARCHIVE NUMBER WAVE
#include "ReplaceBox.h"
#include "ScriptedPrompts.h"
#include "SonderaWindow.h"
#include "SoundView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Waits for what a state needs; a state that does not come is said, and the picture taken all
// the same.
void expect(bool came, const char* what) {
    if (!came) std::fprintf(stderr, "soundview_shots: %s did not come\n", what);
}

void next(const char* state) {
    QTest::qWait(700); // drawn
    std::printf("%s\n", state);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: soundview_shots ARCHIVE NUMBER WAVE\n");
        return 2;
    }
    const QFileInfo archive(QString::fromLocal8Bit(argv[1]));
    QDir::setCurrent(archive.absolutePath());
    // The file dialog answers WAVE; the message boxes are only noted.
    ScriptedPrompts prompts;
    prompts.files.push_back(QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath());
    SonderaWindow window(&prompts);
    window.move(10, 10);
    window.show();
    expect(QTest::qWaitForWindowExposed(&window), "the window");
    window.FillLists();
    const auto found = window.hwndList()->findItems(archive.fileName(), Qt::MatchExactly);
    if (found.isEmpty()) return 1;
    window.hwndList()->setCurrentItem(found.front());
    window.OpenFromList();
    window.setCurrentRow(std::atoi(argv[2]));
    window.ShowSoundView();
    SoundView* view = window.soundView();
    view->move(10, 10 + window.frameGeometry().height() + 10);
    view->resize(1000, 330);
    expect(QTest::qWaitForWindowExposed(view), "the view");
    WaveView* wave = view->originalView();
    expect(QTest::qWaitFor([&] { return wave->wave() != nullptr; }), "the waveform");
    next("sound");

    const QPoint at(wave->width() * 2 / 5, wave->waveRect().center().y());
    for (int i = 0; i < 8; ++i) {
        QWheelEvent wheel(at, wave->mapToGlobal(at), {}, {0, 120}, Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(wave, &wheel);
    }
    next("zoomed");

    for (QPushButton* b : view->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Whole Sound")) b->click();
    const QPoint a(wave->width() / 4, at.y()), b(wave->width() / 2, at.y());
    QTest::mousePress(wave, Qt::LeftButton, {}, a);
    QTest::mouseMove(wave, (a + b) / 2);
    QTest::mouseMove(wave, b);
    QTest::mouseRelease(wave, Qt::LeftButton, {}, b);
    next("selection");

    window.Replace();
    expect(QTest::qWaitFor([&] { return window.replaceBox() != nullptr; }), "the dialog");
    ReplaceBox* box = window.replaceBox();
    box->move(window.frameGeometry().topRight() + QPoint(10, 0));
    expect(QTest::qWaitFor([&] { return view->newView()->wave() != nullptr; }), "the new sound");
    view->resize(1000, 520);
    view->fadeOutBox()->setValue(0.15);
    view->fadeInBox()->setValue(0.02);
    expect(QTest::qWaitFor([&] { return box->hwndOk()->isEnabled(); }, 5000), "REPLACE");
    next("replacement");
    view->fitBox()->setChecked(true);
    next("fitted");
    return 0;
}
