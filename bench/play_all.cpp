// play_all: what the window waits for, and what a listener hears between sounds. Sondera runs on
// the offscreen platform against the real sound server, with the null sink's monitor recorded:
//   1. Play All through SOUNDS sounds of 25 ms in one format: the silence between two sounds at
//      the sink (median, shortest, longest), from the recording.
//   2. Stop pressed RUNS times during Play All of 300 ms sounds: how long the click takes on the
//      GUI thread, from the press to its return.
//   3. A double click on a sound of another format while one plays, RUNS times: how long the
//      click takes on the GUI thread (the playing device gives way, the new one opens).
// Run it through tests/with-pulse.sh (bench/sound.sh does).
#include "ScriptedPrompts.h"
#include "SonderaWindow.h"
#include "WavePlayback.h"
#include "sink_monitor.h"
#include "sound_archive.h"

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

using Clock = std::chrono::steady_clock;

int fail(const char* what) {
    std::fprintf(stderr, "play_all: %s\n", what);
    return 1;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spread(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const double median =
        v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return {median, v.front(), v.back()};
}

// The silences between the sounds of a recording: runs of at least 2 ms below a low level,
// between two stretches of tone.
std::vector<double> gapsMs(const SinkMonitor& m, qsizetype from) {
    const int quietLevel = 500;
    const qsizetype minQuiet = m.rate() / 500;
    std::vector<double> gaps;
    qsizetype quietStart = -1, lastLoud = -1;
    for (qsizetype i = from; i < m.frames(); ++i) {
        if (std::abs(int(m.sample(i))) >= quietLevel) {
            if (lastLoud >= 0 && quietStart >= 0 && i - quietStart >= minQuiet)
                gaps.push_back(1000.0 * double(i - quietStart) / m.rate());
            lastLoud = i;
            quietStart = -1;
        } else if (quietStart < 0) {
            quietStart = i;
        }
    }
    return gaps;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Opens `name` (written with `sounds` and its index) in `window`.
bool load(SonderaWindow& window, const QString& name, const std::vector<soundtest::Sound>& sounds) {
    if (!writeFile(name, soundtest::archiveBytes(sounds)) ||
        !writeFile(QString(name).replace(".sfx", ".txt"), soundtest::indexBytes(sounds.size())))
        return false;
    window.FillLists();
    const auto found = window.hwndList()->findItems(name, Qt::MatchExactly);
    if (found.size() != 1) return false;
    window.hwndList()->setCurrentItem(found.front());
    window.OpenFromList();
    return window.editor().session().bValidFile();
}

bool idle(SonderaWindow& window) {
    return QTest::qWaitFor([&] { return window.hwndPlayAll()->isEnabled(); }, 60'000);
}

int measure(int sounds, int runs) {
    QTemporaryDir dir;
    if (!QDir::setCurrent(dir.path())) return fail("no temporary folder");
    SinkMonitor monitor(44100);
    if (!monitor.start()) return fail("cannot record null.monitor");
    ScriptedPrompts prompts;
    SonderaWindow window(&prompts);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return fail("no window");

    // 1. The pause between the sounds of Play All.
    const sfx::WaveFormat f = soundtest::pcm(1, 22050, 16);
    std::vector<soundtest::Sound> shortOnes;
    for (int i = 0; i < sounds; ++i)
        shortOnes.push_back({f, soundtest::tone(f, 440.0 + 110 * (i % 3), 0.025), 0});
    if (!load(window, "short.sfx", shortOnes)) return fail("short.sfx did not open");
    QTest::qWait(300);
    const qsizetype from = monitor.frames();
    QTest::mouseClick(window.hwndPlayAll(), Qt::LeftButton);
    if (!idle(window) || !monitor.more(0.3)) return fail("Play All never ended");
    const std::vector<double> gaps = gapsMs(monitor, from);
    const Spread g = spread(gaps);
    std::printf("Play All, %d sounds of 25 ms: %zu gaps at the sink, median %.1f ms (%.1f to "
                "%.1f; goal < 30 ms)\n",
                sounds, gaps.size(), g.median, g.low, g.high);

    // 2. Stop during Play All, as the GUI thread sees it.
    std::vector<soundtest::Sound> longOnes;
    for (int i = 0; i < 4; ++i)
        longOnes.push_back({f, soundtest::tone(f, 440, 0.3), 0});
    if (!load(window, "long.sfx", longOnes)) return fail("long.sfx did not open");
    std::vector<double> stops;
    for (int r = 0; r < runs; ++r) {
        QTest::mouseClick(window.hwndPlayAll(), Qt::LeftButton);
        QTest::qWait(120 + 17 * (r % 7));
        const auto t0 = Clock::now();
        window.hwndStop()->click();
        stops.push_back(ms(Clock::now() - t0));
        if (!idle(window)) return fail("Play All did not stop");
    }
    const Spread s = spread(stops);
    std::printf("Stop during Play All, %d times: median %.2f ms on the GUI thread (%.2f to %.2f; "
                "goal < 5 ms)\n",
                runs, s.median, s.low, s.high);

    // 3. A new sound in another format while one plays.
    const sfx::WaveFormat g8 = soundtest::pcm(1, 11025, 8);
    if (!load(window, "mixed.sfx",
              {{f, soundtest::tone(f, 440, 0.5), 0}, {g8, soundtest::tone(g8, 660, 0.5), 0}}))
        return fail("mixed.sfx did not open");
    std::vector<double> news;
    for (int r = 0; r < runs; ++r) {
        window.setCurrentRow(r % 2);
        window.PlaySelected();
        QTest::qWait(100 + 13 * (r % 5));
        window.setCurrentRow(1 - r % 2);
        const auto t0 = Clock::now();
        window.PlaySelected();
        news.push_back(ms(Clock::now() - t0));
        if (!idle(window)) return fail("the new sound never ended");
    }
    const Spread n = spread(news);
    std::printf("A double click on a sound of another format while one plays, %d times: median "
                "%.2f ms on the GUI thread (%.2f to %.2f)\n",
                runs, n.median, n.low, n.high);
    return prompts.shown.size() == 3 ? 0 : fail("a message was shown");
}

} // namespace

int main(int argc, char** argv) {
    const AudioSession audio;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int sounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    return measure(sounds, runs);
}
