// freeze: how long Sondera's window stops answering on a large archive, measured from outside the
// window's thread. A watcher thread asks a probe window to repaint every 2 ms and the probe notes
// when each paint comes: the longest wait from a request to its paint is the freeze. Sondera runs
// on the offscreen platform (through tests/with-pulse.sh for its sound), on ARCHIVE (with its
// index file beside it), made by bench/freeze.sh:
//   load     the double click in the archive list
//   tip      the tip of the row of the longest sound, until its loudness is in it
//   play-all Play All's start, until the first sound is heard
//   save-as  Save Sound As of the longest sound, until the wave is written
//   dialog   Replace of sound 1 with a short wave, until the dialog's buttons can be used
//   rewrite  REPLACE (a rewrite of the whole archive) cancelled once CANCEL is offered: the freeze
//            while it runs, and how long from the press of CANCEL to the end of the job (the
//            archive is then compared by the script)
//   bench_freeze ARCHIVE WAVE OUT
// WAVE is written here: a short replacement in the archive's format (its preview ends soon).
#include "ReplaceBox.h"
#include "ScriptedPrompts.h"
#include "SonderaWindow.h"
#include "WavePlayback.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A small window on the same thread as Sondera's: it paints when asked, and keeps the longest wait
// from a request to the paint that answered it.
class Probe : public QWidget {
  public:
    Probe() { resize(20, 20); }
    void ask(Clock::time_point at) {
        if (!pending_) pending_ = at;
        update();
    }
    double worstMs() const { return worst_; }
    void reset() { worst_ = 0; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::gray);
        if (pending_) worst_ = std::max(worst_, ms(Clock::now() - *pending_));
        pending_.reset();
    }

  private:
    std::optional<Clock::time_point> pending_;
    double worst_ = 0;
};

// Asks the probe to repaint every 2 ms from a thread of its own, until it is destroyed.
class Watcher {
  public:
    explicit Watcher(Probe* probe)
        : thread_([this, probe] {
              while (!stop_) {
                  const auto at = Clock::now();
                  QMetaObject::invokeMethod(probe, [probe, at] { probe->ask(at); });
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~Watcher() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Run {
    Probe& probe;
    // Runs `act`, then the event loop until `done` (at most `waitMs`); prints the freeze.
    bool operator()(const char* name, const std::function<void()>& act,
                    const std::function<bool()>& done, int waitMs = 120'000) {
        QTest::qWait(200); // the probe settles
        probe.reset();
        const auto start = Clock::now();
        act();
        const bool ok = QTest::qWaitFor(done, waitMs);
        QTest::qWait(50); // a paint that was asked for at the end
        std::printf("%-9s freeze %6.1f ms (the longest wait for a repaint) over %7.0f ms%s\n", name,
                    probe.worstMs(), ms(Clock::now() - start), ok ? "" : ", NOT DONE");
        std::fflush(stdout);
        return ok;
    }
};

// The row of the longest sound.
int longest(const std::vector<sfx::RECORD>& records) {
    int best = 0;
    for (int k = 0; k < int(records.size()); ++k)
        if (records[std::size_t(k)].length > records[std::size_t(best)].length) best = k;
    return best;
}

// A canonical wave of 0.1 s in the format bench_make_archive gives its sounds.
void writeShortWave(const QString& path) {
    QByteArray samples(4410, '\0');
    const auto le = [](QByteArray& out, std::uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            out.append(char((v >> (8 * k)) & 0xff));
    };
    QByteArray wave("RIFF");
    le(wave, 36 + std::uint32_t(samples.size()), 4);
    wave += "WAVEfmt ";
    le(wave, 16, 4);
    for (const auto& [v, n] :
         {std::pair{1u, 2}, {1u, 2}, {22050u, 4}, {44100u, 4}, {2u, 2}, {16u, 2}})
        le(wave, v, n);
    wave += "data";
    le(wave, std::uint32_t(samples.size()), 4);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(wave + samples);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ARCHIVE WAVE OUT\n", argv[0]);
        return 2;
    }
    const AudioSession audio;
    QApplication app(argc, argv);
    const QString archive = QString::fromLocal8Bit(argv[1]), wave = QString::fromLocal8Bit(argv[2]),
                  out = QString::fromLocal8Bit(argv[3]);
    QDir::setCurrent(QFileInfo(archive).absolutePath());
    writeShortWave(wave);
    ScriptedPrompts prompts;
    SonderaWindow w(&prompts);
    w.show();
    Probe probe;
    probe.show();
    if (!QTest::qWaitForWindowExposed(&w) || !QTest::qWaitForWindowExposed(&probe)) return 1;
    const Watcher watcher(&probe);
    Run run{probe};
    Editor& e = w.editor();

    run(
        "load",
        [&] {
            const auto found =
                w.hwndList()->findItems(QFileInfo(archive).fileName(), Qt::MatchExactly);
            if (!found.isEmpty()) w.hwndList()->setCurrentItem(found.front());
            w.OpenFromList();
        },
        [&] { return e.session().bValidFile(); });
    if (!e.session().bValidFile()) return 1;
    const int big = longest(e.session().records());
    std::printf("          %d sounds; the longest, %d, has %d bytes\n", int(e.session().numwavs()),
                big, e.session().records()[std::size_t(big)].length);

    run(
        "tip",
        [&] {
            QListView* list = w.hwndDisplay();
            const QModelIndex row = list->model()->index(big, 0);
            list->scrollTo(row);
            const QPoint p = list->visualRect(row).center();
            QHelpEvent help(QEvent::ToolTip, p, list->viewport()->mapToGlobal(p));
            QCoreApplication::sendEvent(list->viewport(), &help);
        },
        [] { return QToolTip::text().contains(QStringLiteral("LUFS")); });

    run(
        "play-all", [&] { w.hwndPlayAll()->click(); },
        [&] { return e.playback().output().busy() && e.playback().Format().rate != 0; });
    QTest::qWait(500);
    e.playback().stopNow();

    prompts.saves.push_back(out);
    run(
        "save-as",
        [&] {
            w.setCurrentRow(big);
            w.SaveSoundAs();
        },
        [&] { return !e.document().busy() && QFileInfo::exists(out); });

    prompts.files.push_back(wave);
    prompts.answers.push_back(true);
    ReplaceBox* box = nullptr;
    run(
        "dialog",
        [&] {
            w.setCurrentRow(1);
            w.Replace();
            box = w.replaceBox();
        },
        [&] { return box && box->hwndOk()->isEnabled(); });
    if (!box) return 1;
    Clock::time_point pressed;
    double cancelMs = -1;
    QObject::connect(&e.document(), &Document::changed, [&] {
        if (pressed != Clock::time_point() && cancelMs < 0 && !e.document().busy())
            cancelMs = ms(Clock::now() - pressed);
    });
    run(
        "rewrite",
        [&] {
            box->hwndOk()->click();
            // CANCEL is offered once the rewrite has run a second.
            if (!QTest::qWaitFor([&] { return box->hwndCancel()->isEnabled(); }, 30'000)) return;
            pressed = Clock::now();
            box->hwndCancel()->click();
        },
        [&] { return cancelMs >= 0; });
    std::printf("cancel    from the press of CANCEL to the end of the rewrite: %.1f ms%s\n",
                cancelMs, e.session().bValidFile() ? "" : " (no archive open!)");
    std::fflush(stdout);
    return cancelMs >= 0 ? 0 : 1;
}
