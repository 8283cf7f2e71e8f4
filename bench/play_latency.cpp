// play_latency: how long a double click on a sound row takes to be heard. Sondera runs on the
// offscreen platform with a one-sound archive; the null sink's monitor is recorded, and for each
// of RUNS double clicks the time from the click to the sound's first sample at the monitor is
// taken. Prints every run and the median. Run it through tests/with-pulse.sh (bench/sound.sh does).
#include "ScriptedPrompts.h"
#include "SonderaWindow.h"
#include "WavePlayback.h"
#include "sink_monitor.h"
#include "sound_archive.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void doubleClick(QAbstractItemView* list, int row) {
    const QPoint p = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

int fail(const char* what) {
    std::fprintf(stderr, "play_latency: %s\n", what);
    return 1;
}

double ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

int measure(int runs) {
    QTemporaryDir dir;
    const soundtest::Sound sound{soundtest::pcm(1, 22050, 16), {}};
    const QByteArray samples = soundtest::tone(sound.format, 440, 0.2);
    if (!writeFile(dir.filePath("a.sfx"), soundtest::archiveBytes({{sound.format, samples}})) ||
        !writeFile(dir.filePath("a.txt"), soundtest::indexBytes(1)) ||
        !QDir::setCurrent(dir.path()))
        return fail("cannot write the archive");

    SinkMonitor monitor(48000);
    if (!monitor.start()) return fail("cannot record null.monitor");
    ScriptedPrompts prompts; // says nothing back; what it was shown is not needed here
    SonderaWindow window(&prompts);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return fail("no window");
    doubleClick(window.hwndList(), 0);
    if (!window.editor().session().bValidFile()) return fail("the archive did not open");

    std::vector<double> sample, arrival;
    for (int i = 0; i < runs; ++i) {
        QTest::qWait(300); // silence between the sounds, and time for the recorder to catch up
        const qsizetype from = monitor.frames();
        const auto clicked = std::chrono::steady_clock::now();
        doubleClick(window.hwndDisplay(), 0);
        qsizetype first = -1;
        if (!QTest::qWaitFor([&] { return (first = monitor.firstAbove(from, 2000)) >= 0; }, 5000))
            return fail("the sound never reached the sink");
        sample.push_back(ms(monitor.heardAt(first) - clicked));
        arrival.push_back(ms(std::chrono::steady_clock::now() - clicked));
        if (!QTest::qWaitFor([&] { return window.hwndPlayAll()->isEnabled(); }, 5000))
            return fail("the sound never ended");
        std::printf("run %2d: first sample %6.1f ms after the click (in the recording %6.1f ms)\n",
                    i + 1, sample.back(), arrival.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    std::printf("double click to first sample at the sink: median %.1f ms of %d (goal < 60 ms); "
                "seen by the recorder after %.1f ms\n",
                median(sample), runs, median(arrival));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const AudioSession audio;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    return measure(runs);
}
