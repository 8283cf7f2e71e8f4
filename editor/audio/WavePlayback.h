// One sound on its way to the output device: the counterpart of an opened wave-output handle with
// its queued header and sample block. It owns its QAudioSink, the samples and the QBuffer the sink
// pulls them from, and reports the end of the sound once with `finished`.
#pragma once

#include "Wav.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtMultimedia/qaudio.h>
#include <memory>

class QAudioSink;
class QBuffer;

class WavePlayback : public QObject {
    Q_OBJECT

  public:
    // Opens the default output for `format` (waveOutOpen). Returns null, with a reason in
    // `error`, when canPlay() says no or the sink cannot be created (no sound server).
    static std::unique_ptr<WavePlayback> open(const sfx::WaveFormat& format,
                                              QString* error = nullptr);
    // Stops the sound if it plays; `finished` is then not emitted. The sink is handed to
    // deleteLater(), since this may run while the sink is still inside one of its own calls.
    ~WavePlayback() override;

    // Takes the sample block and starts pulling it into the device (prepare and write). Bytes
    // after the last whole frame are not played. Returns false, with `error` set, when the device
    // does not start; the sink and the block are then released and `finished` will not come.
    // Only one start per playback.
    bool start(QByteArray samples, QString* error = nullptr);
    // Cuts the sound off now and releases the sink and the block; `finished` is not emitted.
    void stop();

    const sfx::WaveFormat& format() const { return format_; }
    qint64 durationUSecs() const { return duration_us_; }
    bool playing() const { return phase_ == Phase::Playing || phase_ == Phase::Draining; }
    // After `finished`: true when the sound reached its end, false when the device failed or
    // stopped taking samples (the sound may then be cut short).
    bool completed() const { return completed_; }

  signals:
    // Emitted exactly once for every successful start() that is not stopped first, always from
    // the event loop (a timer or a queued state change), never from inside start() or stop().
    // The sink and the block are released before it is emitted. Connect it directly and
    // deleteLater() the playback in the slot: a queued connection could deliver the pointer after
    // the playback was stopped and deleted (Player does this and re-posts its own `ended`).
    void finished(WavePlayback* playback);

  private:
    enum class Phase { Opened, Playing, Draining, Ended };

    WavePlayback(const sfx::WaveFormat& format, const QAudioFormat& deviceFormat,
                 const QAudioDevice& device);
    void onStateChanged(QAudio::State state);
    void beginDrain();
    void checkDrained();
    void end(bool completed);
    void release();

    sfx::WaveFormat format_;
    QAudioFormat device_format_;
    QAudioDevice device_;
    QAudioSink* sink_ = nullptr; // ours; never deleted directly, see the destructor
    QBuffer* source_ = nullptr;  // child of sink_, so it outlives the sink's last read
    QByteArray block_;           // the samples as the device gets them
    qint64 duration_us_ = 0;
    Phase phase_ = Phase::Opened;
    bool completed_ = false;
    QTimer poll_;     // while draining: has the device played it all?
    QTimer watchdog_; // a server that stops taking samples must not hang the playback
    QElapsedTimer drain_clock_;
    qint64 drain_limit_us_ = 0;
};
