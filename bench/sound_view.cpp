// sound_view: the Sound View on a 10-minute 44.1 kHz stereo 16-bit sound. Sondera runs on the
// offscreen platform (with an output that plays nothing: no sound server is needed) on an archive
// of that sound and a short one. For RUNS selections of the long sound's row it takes the time
// from the selection to the overview drawn (the waveform read, its peaks made on the worker, the
// view painted); then the time of one zoom step's redraw (Ctrl+wheel at the mouse, then the
// repaint) over ZOOMS steps in and out; and the memory the sound's peaks take. Prints each figure
// and the medians and maxima. Each run begins once the work that follows an overview (reading the
// samples, measuring the loudness) has ended, as it has for a user who looks before selecting on.
//   bench_sound_view [RUNS] [ZOOMS]
#include "RecordingOutput.h"
#include "ScriptedPrompts.h"
#include "SonderaWindow.h"
#include "SoundView.h"
#include "sound_archive.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void report(const char* what, std::vector<double> values, const char* limit) {
    std::sort(values.begin(), values.end());
    std::printf("%-34s median %8.2f ms   max %8.2f ms   (%s)\n", what, values[values.size() / 2],
                values.back(), limit);
}

int fail(const char* what) {
    std::fprintf(stderr, "sound_view: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const int zooms = argc > 2 ? std::atoi(argv[2]) : 40;

    QTemporaryDir tmp;
    if (!tmp.isValid() || !QDir::setCurrent(tmp.path())) return fail("no temporary folder");
    // Ten minutes of a tone that swells and fades, so the peaks differ from column to column.
    const sfx::WaveFormat f = soundtest::pcm(2, 44100, 16);
    soundtest::Sound longSound{f, soundtest::tone(f, 220, 600.0, 0.5)};
    auto* p = reinterpret_cast<std::int16_t*>(longSound.samples.data());
    const qsizetype samples = longSound.samples.size() / 2;
    for (qsizetype i = 0; i < samples; ++i)
        p[i] = std::int16_t(p[i] * (0.5 + 0.5 * std::sin(double(i) / 2e6)));
    const std::vector<soundtest::Sound> sounds{soundtest::toneSound(440, 100), longSound};
    if (!writeFile("a.sfx", soundtest::archiveBytes(sounds)) ||
        !writeFile("a.txt", soundtest::indexBytes(sounds.size())))
        return fail("cannot write the archive");

    ScriptedPrompts prompts;
    RecordingOutput output;
    SonderaWindow window(&prompts, &output);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return fail("the window did not show");
    window.FillLists();
    window.hwndList()->setCurrentRow(0);
    window.OpenFromList();
    window.setCurrentRow(0);
    window.ShowSoundView();
    SoundView* view = window.soundView();
    view->resize(1200, 500);
    if (!QTest::qWaitForWindowExposed(view)) return fail("the view did not show");
    WaveView* wave = view->originalView();

    std::vector<double> overview;
    for (int run = 0; run < runs; ++run) {
        window.setCurrentRow(0);
        if (!QTest::qWaitFor([&] { return wave->wave() && wave->wave()->frames() == 2205; }))
            return fail("the short sound did not show");
        const auto start = Clock::now();
        window.setCurrentRow(1);
        while (!wave->wave() || wave->wave()->frames() != 600u * 44100u)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        wave->repaint();
        overview.push_back(ms(Clock::now() - start));
        std::printf("overview after selection, run %d: %8.2f ms\n", run + 1, overview.back());
        // What follows the overview (the samples, the loudness) ends before the next run.
        if (!QTest::qWaitFor([&] { return view->originalInfo()->text().contains("LUFS"); },
                             120'000))
            return fail("the loudness did not come");
    }

    std::vector<double> zoom;
    const QPoint at(wave->width() * 2 / 5, wave->waveRect().center().y());
    for (int step = 0; step < zooms; ++step) {
        // In as far as a few samples a pixel, then out again.
        const int delta = step < zooms / 2 ? 120 : -120;
        const auto start = Clock::now();
        QWheelEvent wheel(at, wave->mapToGlobal(at), {}, {0, delta}, Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(wave, &wheel);
        wave->repaint();
        zoom.push_back(ms(Clock::now() - start));
    }

    std::printf("\n");
    report("overview of 10 min stereo drawn", overview, "goal < 100 ms");
    report("zoom step redrawn", zoom, "goal < 16 ms");
    std::printf("%-34s %8.2f MiB   (goal < 4 MiB)\n", "peaks of the 10-minute sound",
                double(wave->wave()->peakBytes()) / (1 << 20));
    return 0;
}
