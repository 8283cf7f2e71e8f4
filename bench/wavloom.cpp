// wavloom: how long Wavloom's window stops answering while it unpacks and packs a large archive.
//   bench_wavloom ARCHIVE
// The form runs with its dialogs answered in code (the archive, then the "Wave" folder made
// beside it). A thread outside the window asks every 10 ms for the window to repaint and notes
// when the paint comes: the longest wait is the longest the window was frozen. Prints the time of
// each command and its longest freeze (goal: at most 100 ms).
#include "Main.h"
#include "Prompts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPaintEvent>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class Answers : public wavloom::Prompts {
  public:
    QString next;
    void ShowMessage(QWidget*, const QString&, const QString& text, Icon) override {
        std::fprintf(stderr, "wavloom: %s\n", qPrintable(text));
    }
    QString OpenFile(QWidget*, const QString&, const QString&) override { return next; }
    QString SelectFolder(QWidget*, const QString&, const QString&) override { return next; }
};

// A corner of the window that notes when it is painted.
class Probe : public QWidget {
  public:
    using QWidget::QWidget;
    std::atomic<Clock::rep> painted{0};

  protected:
    void paintEvent(QPaintEvent*) override { painted = Clock::now().time_since_epoch().count(); }
};

// Runs `command` until the form's commands come back, asking for a repaint from another thread
// every 10 ms; returns the seconds it took and the longest wait for a paint, in ms. A wait that
// is still open when the command ends counts too: the window is asked until it has answered.
std::pair<double, double> run(TMainForm& form, Probe& probe, QAction* command) {
    std::atomic<bool> stop{false}, stopped{false};
    std::atomic<double> longest{0};
    std::thread outside([&] {
        while (!stop) {
            const auto asked = Clock::now();
            const Clock::rep before = probe.painted;
            QMetaObject::invokeMethod(
                &probe, [&probe] { probe.update(); }, Qt::QueuedConnection);
            while (probe.painted == before)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const double waited =
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
            longest = std::max(longest.load(), waited);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stopped = true;
    });
    const auto start = Clock::now();
    command->trigger();
    const bool ended = QTest::qWaitFor(
        [&] { return form.IOpenNNT->isEnabled() && form.IOpenBMP->isEnabled(); }, 600'000);
    if (!ended) std::fprintf(stderr, "wavloom: still at work after ten minutes\n");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    if (!QTest::qWaitFor([&] { return stopped.load(); }, 60'000)) std::abort();
    outside.join();
    return {seconds, longest.load()};
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE\n", argv[0]);
        return 2;
    }
    const QString archive = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString wave = QFileInfo(archive).absolutePath() + QStringLiteral("/Wave");
    if (QDir(wave).exists()) {
        std::fprintf(stderr, "wavloom: %s exists already\n", qPrintable(wave));
        return 1;
    }
    // The pack's output lies in the home folder: here, beside the archive.
    qputenv("HOME", QFileInfo(archive).absolutePath().toLocal8Bit());
    Answers answers;
    TMainForm form(answers);
    auto* probe = new Probe(form.centralWidget());
    probe->setGeometry(0, 0, 4, 4);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;

    answers.next = archive;
    const auto [unpack, unpackFrozen] = run(form, *probe, form.IOpenNNT);
    answers.next = wave;
    const auto [pack, packFrozen] = run(form, *probe, form.IOpenBMP);
    std::printf("unpack %6.2fs, longest freeze %6.1f ms (goal <= 100 ms)\n", unpack, unpackFrozen);
    std::printf("pack   %6.2fs, longest freeze %6.1f ms (goal <= 100 ms)\n", pack, packFrozen);
    return unpackFrozen <= 100 && packFrozen <= 100 ? 0 : 1;
}
