// What a playback's SDL callback reads and reports: the queue of takes it plays one after another,
// and the events it posts to the playback on the main thread. Internal to the playback.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

class WavePlayback;

namespace audio {

using Clock = std::chrono::steady_clock;

// What the callback posts once the server has taken the buffer that holds a take's last sample:
// when that take will have been played to the output.
class PlayedEvent : public QEvent {
  public:
    PlayedEvent(quint64 take, Clock::time_point at) : QEvent(type()), take_(take), playedAt_(at) {}
    static QEvent::Type type() {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    quint64 take() const { return take_; }
    Clock::time_point playedAt() const { return playedAt_; }

  private:
    quint64 take_;
    Clock::time_point playedAt_;
};

// What the callback posts when a take's first sample goes to the output.
class StartedEvent : public QEvent {
  public:
    explicit StartedEvent(quint64 take) : QEvent(type()), take_(take) {}
    static QEvent::Type type() {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    quint64 take() const { return take_; }

  private:
    quint64 take_;
};

// The takes as the callback sees them: read and changed only under the device's lock.
class Feed {
  public:
    struct Take {
        quint64 id = 0;
        const char* data = nullptr;
        qsizetype size = 0;
        qsizetype pos = 0;
        qsizetype lead = 0; // bytes of silence owed before it
        bool begun = false;
    };

    // SDL's audio thread: the next piece of the takes, silence after them. SDL asks for a buffer
    // once the server has taken the one before, and the server holds no more than one buffer: so
    // when SDL asks for the buffer after the one that holds a take's last sample, the server plays
    // that buffer next, and the take ends where its last sample lies in it.
    void fill(std::uint8_t* stream, int len);

  private:
    friend class ::WavePlayback;
    QObject* owner = nullptr; // what the events go to; null once the playback has let go
    std::deque<Take> takes;
    // Takes whose last sample went into the buffer handed over last, with the frames of that
    // buffer up to it.
    std::vector<std::pair<quint64, qsizetype>> endedInLast;
    // Frames of silence handed over since the last take's last sample.
    qsizetype silentFrames = 0;
    int frameBytes = 1;
    int rate = 1;
    std::uint8_t silence = 0;
};

} // namespace audio
