// The null sink's monitor, recorded as 16-bit mono by the sound server's own recorder (parec), with
// the time each block of it arrived, so a test or a benchmark can tell what reached the sink and
// about when. Shared by the sound tests and the sound benchmarks; needs a running event loop.
// A Windows program (under wine) cannot start parec: it records the system's default recording
// device through SDL instead, which wine's sound driver gives as the server's default source, the
// monitor of the null sink (the only source tests/with-pulse.sh's server has).
#pragma once

#ifdef _WIN32
#include <QTimer>
#define SDL_MAIN_HANDLED // the program keeps its own main
#include <SDL.h>
#include <mutex>
#endif

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

class SinkMonitor {
  public:
    using Clock = std::chrono::steady_clock;

#ifndef _WIN32
    explicit SinkMonitor(int rate) : rate_(rate) {
        QObject::connect(&parec_, &QProcess::readyReadStandardOutput, [this] {
            data_ += parec_.readAllStandardOutput();
            blocks_.push_back({data_.size() / 2, Clock::now()});
        });
    }
    ~SinkMonitor() {
        parec_.terminate();
        parec_.waitForFinished(5000);
    }
#else
    explicit SinkMonitor(int rate) : rate_(rate) {
        // The device's blocks come on SDL's thread; the test's thread takes them in as it waits.
        QObject::connect(&pump_, &QTimer::timeout, [this] { takeIn(); });
    }
    ~SinkMonitor() {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        if (sdl_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
#endif
    SinkMonitor(const SinkMonitor&) = delete;
    SinkMonitor& operator=(const SinkMonitor&) = delete;

    // Starts the recorder; true once it delivers (only a stream that delivers is listening).
    bool start(int waitMs = 10'000) {
#ifndef _WIN32
        parec_.start("parec", {"-d", "null.monitor", "--raw", "--format=s16le", "--channels=1",
                               "--rate=" + QString::number(rate_), "--latency-msec=20"});
        if (!parec_.waitForStarted(5000)) return false;
#else
        if (!openDevice()) return false;
#endif
        return QTest::qWaitFor([this] { return !data_.isEmpty(); }, waitMs);
    }
    // Takes `seconds` more of the monitor, so a sound that has just ended has all come through.
    bool more(double seconds, int waitMs = 10'000) {
        const qsizetype want = data_.size() + qsizetype(seconds * rate_) * 2;
        return QTest::qWaitFor([&] { return data_.size() >= want; }, waitMs);
    }
#ifndef _WIN32
    QString error() { return parec_.errorString() + ": " + parec_.readAllStandardError(); }
#else
    QString error() const { return error_; }
#endif

    int rate() const { return rate_; }
    const QByteArray& data() const { return data_; }
    qsizetype frames() const { return data_.size() / 2; }
    std::int16_t sample(qsizetype frame) const {
        std::int16_t s;
        std::memcpy(&s, data_.constData() + 2 * frame, 2);
        return s;
    }
    // The first frame at or after `from` whose magnitude exceeds `level`, or -1.
    qsizetype firstAbove(qsizetype from, int level) const {
        for (qsizetype i = from; i < frames(); ++i)
            if (std::abs(int(sample(i))) > level) return i;
        return -1;
    }
    // The last frame whose magnitude exceeds `level`, or -1.
    qsizetype lastAbove(int level) const {
        for (qsizetype i = frames() - 1; i >= 0; --i)
            if (std::abs(int(sample(i))) > level) return i;
        return -1;
    }
    // When `frame` was at the monitor: the arrival of its block, less the frames after it in the
    // block (the recorder hands a block on as soon as its last frame is in).
    Clock::time_point heardAt(qsizetype frame) const {
        for (const Block& b : blocks_)
            if (b.endFrame > frame)
                return b.arrived -
                       std::chrono::microseconds((b.endFrame - 1 - frame) * 1'000'000 / rate_);
        return Clock::time_point::max();
    }

    // How many frames had been at the monitor by `t` (see heardAt).
    qsizetype framesHeardBy(Clock::time_point t) const {
        qsizetype heard = 0;
        for (const Block& b : blocks_) {
            if (b.arrived <= t) {
                heard = b.endFrame;
                continue;
            }
            const auto early = std::chrono::duration_cast<std::chrono::microseconds>(b.arrived - t);
            return std::max(heard, b.endFrame - qsizetype(early.count() * rate_ / 1'000'000));
        }
        return heard;
    }

  private:
    struct Block {
        qsizetype endFrame; // frames recorded once this block was in
        Clock::time_point arrived;
    };
    int rate_;
    QByteArray data_;
    std::vector<Block> blocks_;
#ifndef _WIN32
    QProcess parec_;
#else
    bool openDevice() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error_ = QString("SDL: ") + SDL_GetError();
            return false;
        }
        sdl_ = true;
        SDL_AudioSpec want{};
        want.freq = rate_;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024; // smaller blocks overrun under wine
        want.callback = [](void* self, Uint8* stream, int len) {
            auto* me = static_cast<SinkMonitor*>(self);
            const std::lock_guard<std::mutex> hold(me->mutex_);
            me->pending_.append(reinterpret_cast<const char*>(stream), len);
            me->pendingBlocks_.push_back({me->pending_.size(), Clock::now()});
        };
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0); // SDL converts to `want`
        if (device_ == 0) {
            error_ = QString("SDL cannot open the recording device: ") + SDL_GetError();
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        pump_.start(5);
        return true;
    }
    void takeIn() {
        const std::lock_guard<std::mutex> hold(mutex_);
        const qsizetype before = data_.size();
        data_ += pending_;
        for (const Block& b : pendingBlocks_)
            blocks_.push_back({(before + b.endFrame) / 2, b.arrived});
        pending_.clear();
        pendingBlocks_.clear();
    }
    bool sdl_ = false;
    SDL_AudioDeviceID device_ = 0;
    QTimer pump_;
    QString error_;
    std::mutex mutex_;
    QByteArray pending_;                // bytes that came since the last takeIn
    std::vector<Block> pendingBlocks_;  // endFrame as bytes into pending_
#endif
};

// Starts recording the null sink's monitor into `recorder`; a case that cannot record is skipped
// (and fails on CI, where the sound server is always there).
#define START_RECORDING(recorder)                                                                  \
    do {                                                                                           \
        if (!(recorder).start()) {                                                                 \
            const auto why = "cannot record null.monitor: " + (recorder).error().toStdString();    \
            if (std::getenv("CI")) FAIL() << why;                                                  \
            GTEST_SKIP() << why;                                                                   \
        }                                                                                          \
    } while (0)
