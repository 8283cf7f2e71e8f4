// soak: Sondera's sound output over a long session. Plays SOUNDS short sounds (20-30 ms, six
// formats) and PAIRS sounds that are stopped after a random delay, in a random order, through the
// Player the window uses, against the real sound server. As in the window's Play All, a sound
// that ends starts the next one from its `ended`. Every sound played to its end must bring
// exactly one `ended`, every stopped one none; the process's memory is printed at sound 1,000 and
// at the last. Run it through tests/with-pulse.sh (bench/sound.sh does).
#include "Player.h"
#include "WavePlayback.h"
#include "sound_archive.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const sfx::WaveFormat kFormats[] = {
    soundtest::pcm(1, 11025, 8),
    soundtest::pcm(2, 22050, 16),
    soundtest::pcm(2, 44100, 24),
    soundtest::pcm(1, 48000, 32),
    soundtest::pcm(2, 44100, 32, sfx::kFormatFloat),
    soundtest::pcm(1, 8000, 16),
};

long rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Sound {
    sfx::WaveFormat format;
    QByteArray samples;
};

class Soak : public QObject {
  public:
    Soak(int sounds, int pairs) : random_(1234) {
        for (const sfx::WaveFormat& f : kFormats)
            for (int length : {20, 25, 30})
                kinds_.push_back({f, soundtest::tone(f, 600, length / 1000.0)});
        order_.assign(std::size_t(sounds), true);
        order_.insert(order_.end(), std::size_t(pairs), false);
        std::shuffle(order_.begin(), order_.end(), random_);
        connect(&player_, &Player::ended, this, [this] { onEnded(); });
        lostTimer_.setSingleShot(true);
        connect(&lostTimer_, &QTimer::timeout, this, [this] {
            ++lost_;
            next();
        });
    }

    // Runs every sound; true when none was lost, refused or ended twice.
    bool run() {
        rssStart_ = rssKiB();
        start_ = Clock::now();
        next();
        loop_.exec();
        // Anything late would come now.
        QTimer::singleShot(500, &loop_, &QEventLoop::quit);
        loop_.exec();
        report();
        return lost_ == 0 && refused_ == 0 && ends_ == played_;
    }

  private:
    void next() {
        if (i_ == order_.size()) {
            loop_.quit();
            return;
        }
        const Sound& s = kinds_[random_() % kinds_.size()];
        toEnd_ = order_[i_++];
        if (!player_.play(s.format, s.samples)) {
            ++refused_;
            QTimer::singleShot(0, this, [this] { next(); });
            return;
        }
        if (toEnd_) {
            lostTimer_.start(5000);
            return;
        }
        QTimer::singleShot(int(random_() % 40), this, [this] { stop(); });
    }

    void onEnded() {
        ++ends_;
        if (!toEnd_) return; // a sound meant to be stopped that was shorter than its delay
        lostTimer_.stop();
        count();
        next();
    }

    void stop() {
        const bool playing = player_.busy();
        const auto t0 = Clock::now();
        player_.stopCurrent();
        stopMs_.push_back(ms(Clock::now() - t0));
        if (playing)
            ++stopped_;
        else
            count(); // it ended before the stop, with its `ended`
        next();
    }

    void count() {
        ++played_;
        if (played_ == 1000) rss1000_ = rssKiB();
        if (played_ % 500 == 0) {
            std::printf("%5d sounds, %4d stopped, %.0f s, RSS %ld KiB\n", played_, stopped_,
                        ms(Clock::now() - start_) / 1000, rssKiB());
            std::fflush(stdout);
        }
    }

    void report() {
        const long rssEnd = rssKiB();
        const double seconds = ms(Clock::now() - start_) / 1000;
        std::sort(stopMs_.begin(), stopMs_.end());
        std::printf("\n%d sounds played to the end: %d `ended`, %d lost; %d stopped while "
                    "playing; %d refused\n",
                    played_, ends_, lost_, stopped_, refused_);
        std::printf("RSS %ld KiB at the start, %ld KiB at sound 1000, %ld KiB at sound %d",
                    rssStart_, rss1000_, rssEnd, played_);
        if (rss1000_ >= 0) std::printf(" (%+ld KiB from sound 1000)", rssEnd - rss1000_);
        std::printf("\n");
        if (!stopMs_.empty())
            std::printf("stop: median %.1f ms, slowest %.1f ms; %.0f s in all, %.1f ms a sound\n",
                        stopMs_[stopMs_.size() / 2], stopMs_.back(), seconds,
                        1000 * seconds / double(played_ + stopped_));
    }

    std::mt19937 random_;
    std::vector<Sound> kinds_;
    std::vector<bool> order_; // true: to its end; false: stopped after a random delay
    std::size_t i_ = 0;
    bool toEnd_ = true;
    Player player_;
    QTimer lostTimer_;
    QEventLoop loop_;
    int ends_ = 0, played_ = 0, lost_ = 0, stopped_ = 0, refused_ = 0;
    long rssStart_ = -1, rss1000_ = -1;
    std::vector<double> stopMs_;
    Clock::time_point start_;
};

} // namespace

int main(int argc, char** argv) {
    const AudioSession audio;
    QCoreApplication app(argc, argv);
    Soak soak(argc > 1 ? std::atoi(argv[1]) : 5000, argc > 2 ? std::atoi(argv[2]) : 1000);
    const bool ok = soak.run();
    std::printf("soak: %s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
