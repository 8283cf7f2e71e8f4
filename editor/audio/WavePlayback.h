// Sondera's sound output, built on SDL2's audio subsystem (only that: no SDL window or event
// loop). One WavePlayback is one sound on its way to the output: the counterpart of an opened
// wave-output handle with its queued header and sample block. It owns one SDL audio device opened
// in the sound's own format and the samples that device's callback reads, and reports the end of
// the sound once with `finished`, after the device has played it.
//
// Threads: SDL calls the device's callback on its own audio thread. The callback reads only the
// sample block, which does not change while the device is open, and reports when the server has
// taken the last sample with an event posted to the playback; everything else happens on the main
// thread. The device is closed before anything the callback reads is freed, and once
// SDL_CloseAudioDevice has returned no callback of that device runs again. SDL keeps the device
// playing for two buffers' time while it closes it, so what the server holds is not cut off.
#pragma once

#include "PlaybackFormat.h"
#include "Wav.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>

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

// Whether `f` can be played on the default output now: toDeviceFormat accepts it, there is an
// output (none without a sound server) and it takes the format. This is also the query the
// replacement dialog asks before it loads a wave ("Can't play format"). `why`, when given,
// receives a one-line reason on failure (for logs and tests; the window has its own texts).
bool canPlay(const sfx::WaveFormat& f, QString* why = nullptr);

class WavePlayback : public QObject {
    Q_OBJECT

  public:
    // Opens the default output for `format` (waveOutOpen). Returns null, with a reason in
    // `error`, when the record cannot be played or the device cannot be opened (no sound server,
    // or the output does not take the format).
    static std::unique_ptr<WavePlayback> open(const sfx::WaveFormat& format,
                                              QString* error = nullptr);
    // Closes the device (the sound stops if it plays; `finished` is then not emitted).
    ~WavePlayback() override;

    // Takes the sample block and starts the device on it (prepare and write). Bytes after the
    // last whole frame are not played. Returns false, with `error` set, when the device does not
    // start; the device and the block are then released and `finished` will not come. Only one
    // start per playback.
    bool start(QByteArray samples, QString* error = nullptr);
    // Cuts the sound off now and releases the device and the block; `finished` is not emitted.
    void stop();

    const sfx::WaveFormat& format() const { return format_; }
    qint64 durationUSecs() const { return duration_us_; }
    bool playing() const { return phase_ == Phase::Playing || phase_ == Phase::Draining; }
    // After `finished`: true when the sound reached its end, false when the output went away
    // while it played (the sound may then be cut short).
    bool completed() const { return completed_; }

  signals:
    // Emitted exactly once for every successful start() that is not stopped first, always from
    // the event loop (a timer), never from inside start() or stop(), once the output has had the
    // time to play the last sample. The device stays open, playing silence, until the playback
    // is stopped or deleted. Connect it directly and deleteLater() the playback in the slot: a
    // queued connection could deliver the pointer after the playback was stopped and deleted
    // (Player does this and re-posts its own `ended`).
    void finished(WavePlayback* playback);

  private:
    enum class Phase { Opened, Playing, Draining, Ended };

    WavePlayback(const sfx::WaveFormat& format, const DeviceFormat& device);
    bool openDevice(QString* error);
    void fill(std::uint8_t* stream, int len); // on SDL's audio thread
    bool event(QEvent* e) override;
    void end(bool completed);
    void release();

    sfx::WaveFormat format_;
    DeviceFormat device_format_;
    std::uint32_t device_ = 0; // the SDL audio device; 0 once closed
    std::uint8_t silence_ = 0; // the device's silence byte
    QByteArray block_;         // the samples as the device gets them
    // What the callback reads while the device is open: set before it starts, freed after it is
    // closed. The position and the count are the callback's alone.
    const char* data_ = nullptr;
    qsizetype size_ = 0;
    qsizetype pos_ = 0;
    // The frames of the sound in the buffer that holds its last sample, once that buffer is
    // handed over; before that kEndAhead, after the end is posted kEndPosted.
    static constexpr qsizetype kEndAhead = -1, kEndPosted = -2;
    qsizetype last_frames_ = kEndAhead;
    qint64 duration_us_ = 0;
    Phase phase_ = Phase::Opened;
    bool completed_ = false;
    QTimer end_timer_; // from the server's having played the sound until its output has
};
