// Sondera's sound output, built on SDL2's audio subsystem (only that: no SDL window or event
// loop). One WavePlayback is one SDL audio device opened in one format, the counterpart of an
// opened wave-output handle, and the sounds queued on it one after another (each a take: its own
// sample block, like a queued header). It reports the end of each take once with `finished`,
// after the device has played it.
//
// Threads: SDL calls the device's callback on its own audio thread. The callback reads only the
// queue of takes, under the device's lock, and reports the start of a take and the moment its
// last sample will have been played with events posted to the playback; everything else happens
// on the main thread. The main thread changes the queue only under the same lock, and a block
// is freed only after the callback has let go of it. A playback that is done with silences its
// device at once and has it closed on another thread (DeviceCloser.h): SDL keeps a closing
// device playing for two buffers' time, so what the server holds is not cut off, and the window
// does not wait for that.
#pragma once

#include "AudioOutput.h"
#include "PlaybackFormat.h"
#include "Wav.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// SDL's audio subsystem for the life of the program: set up by the constructor (on the main
// thread, before the first sound, so the first one does not wait for it), shut down with SDL_Quit
// by the destructor, after every playback is gone. Without one the first sound sets the subsystem
// up. SDL chooses its audio driver itself (SDL_AUDIODRIVER works as SDL documents it); it installs
// no signal handlers, so SIGINT and SIGTERM stay the program's.
class AudioSession {
  public:
    AudioSession();
    ~AudioSession();
    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;
};

// Whether `f` can be played on the default output now: toDeviceFormat accepts it (else
// BadRecord), there is an output (none without a sound server) and it takes the format.
Playable playable(const sfx::WaveFormat& f);
// The same as a yes or no. This is also the query the replacement dialog asks before it loads a
// wave ("Can't play format"). `why`, when given, receives a one-line reason on failure (for logs
// and tests; the window has its own texts).
bool canPlay(const sfx::WaveFormat& f, QString* why = nullptr);
// playable()'s answer in one line, as canPlay gives it.
QString whyNot(Playable answer);

namespace audio {
class Feed;
}

class WavePlayback : public QObject {
    Q_OBJECT

  public:
    // Opens the default output for `format` (waveOutOpen). Returns null, with a reason in
    // `error`, when the record cannot be played or the device cannot be opened (no sound server,
    // or the output does not take the format).
    static std::unique_ptr<WavePlayback> open(const sfx::WaveFormat& format,
                                              QString* error = nullptr);
    // Silences the device at once and has it closed off this thread; no `finished` comes after.
    ~WavePlayback() override;

    // Takes the sample block and starts the device on it (prepare and write), once the device is
    // opened or has played everything queued on it (a device is reused for the next sound of its
    // format). Bytes after the last whole frame are not played. Returns false, with `error` set,
    // when the device does not start; the device and the block are then released and `finished`
    // will not come.
    bool start(QByteArray samples, QString* error = nullptr);
    // Queues `samples` in `format` (which must play in this device's format) to follow the takes
    // queued before, after `gapMs` of silence, while some take still plays; false otherwise.
    // It gets a `finished` of its own, and `started` when its first sample goes to the output.
    bool queue(const sfx::WaveFormat& format, QByteArray samples, int gapMs);
    // Drops every take after the oldest one that has not finished, at once, without their
    // `finished` (one that has begun stops where it is).
    void dropQueued();
    // Makes a device that has played everything queued (or nothing yet) ready for a start() in
    // `format`, which must play in the same device format. False when it cannot take it.
    bool reuseFor(const sfx::WaveFormat& format);
    // Cuts the sound off now and releases the device and the block; `finished` is not emitted.
    void stop();

    const sfx::WaveFormat& format() const { return format_; }
    qint64 durationUSecs() const { return duration_us_; }
    // Some take has not finished.
    bool playing() const { return phase_ == Phase::Playing; }
    // Opened or reused and not started yet.
    bool ready() const { return phase_ == Phase::Opened; }
    // After `finished`: true when the sound reached its end, false when the output went away
    // while it played (the sound may then be cut short).
    bool completed() const { return completed_; }

  signals:
    // Emitted exactly once for every take that is not stopped or dropped first, in order, always
    // from the event loop (a timer), never from inside start() or stop(), once the output has had
    // the time to play its last sample. After the last take the device stays open, playing
    // silence, until the playback is started again, stopped or deleted. Connect it directly: a
    // queued connection could deliver the pointer after the playback was deleted (Player does
    // this and re-posts its own `ended`).
    void finished(WavePlayback* playback);
    // A queued take's first sample has gone to the output (the take before has been handed over
    // whole), so the next one may be queued.
    void started(WavePlayback* playback);

  private:
    enum class Phase { Opened, Playing, Idle, Closed };
    struct Take {
        quint64 id;
        QByteArray block;    // the samples as the device gets them; the callback reads them
        bool queued = false; // behind another take: its beginning is reported
    };

    WavePlayback(const sfx::WaveFormat& format, const DeviceFormat& device);
    bool openDevice(QString* error);
    bool append(const sfx::WaveFormat& format, QByteArray samples, int gapMs, QString* error);
    bool event(QEvent* e) override;
    void scheduleEnd(quint64 take, std::chrono::steady_clock::time_point playedAt);
    void endDue();
    void release();

    sfx::WaveFormat format_;
    DeviceFormat device_format_;
    std::uint32_t device_ = 0;          // the SDL audio device; 0 once closed
    std::unique_ptr<audio::Feed> feed_; // what the callback reads, under the device's lock
    std::vector<Take> takes_;           // every take that has not finished, in order
    quint64 next_take_ = 1;
    // The ends the callback has announced: when each take will have been played, in order.
    std::vector<std::pair<quint64, std::chrono::steady_clock::time_point>> ends_;
    qint64 duration_us_ = 0;
    Phase phase_ = Phase::Opened;
    bool completed_ = false;
    QTimer end_timer_; // until the oldest announced end
};
