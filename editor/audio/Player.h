// Sondera's sound output (on SDL2's audio subsystem, see WavePlayback.h) as the main window uses
// it: at most one sound at a time, opened and started in the steps the window reports on, and one
// `ended` per sound that was started.
//
//   Format = FormatFromRecord(records[l]);
//   if (!player.open(Format)) -> "WaveOutOpen Failed"
//   read the samples; on failure player.stopCurrent() and report
//   if (!player.start(std::move(lpData))) -> report; nothing will end
//   ... later `ended` runs the end-of-playback handler (chain the next sound, enable buttons).
#pragma once

#include "Wav.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class WavePlayback;

class Player : public QObject {
    Q_OBJECT

  public:
    explicit Player(QObject* parent = nullptr);
    ~Player() override; // stops any sound silently

    // Opens the default output for `format`, after stopping whatever was open or playing (that
    // sound ends silently: no `ended` for it). False when the format cannot be played there or
    // there is no sound server (see canPlay); nothing is open then.
    bool open(const sfx::WaveFormat& format);
    // Plays `samples` on the output open()ed last; the player owns the block from here on and
    // releases it at the end. True: exactly one `ended` follows, unless open(), play() or
    // stopCurrent() comes first. False: the device did not start; device and block are released,
    // no `ended` will come.
    bool start(QByteArray samples);
    // open() and start() in one call, for samples that are already in memory (the preview).
    bool play(const sfx::WaveFormat& format, QByteArray samples);
    // Stops and releases the open or playing sound, without `ended`; a pending `ended` of a sound
    // that has just finished is dropped too. Also the way to give up after open() when the samples
    // cannot be had.
    void stopCurrent();

    // A sound is open or playing, or its `ended` has not been delivered yet.
    bool busy() const { return current_ != nullptr || end_pending_; }
    // Why the last open() or start() failed, for logs and tests.
    const QString& errorString() const { return error_; }

  signals:
    // A started sound has finished (the counterpart of the output-done notification): the output
    // has had the time to play it. Always delivered through the event loop, when busy() is false,
    // so the receiver may open and start the next sound right away; the finished sound's device
    // closes just after. Delivered by any running event loop, also a modal dialog's or a message
    // box's.
    void ended();

  private:
    void onFinished(WavePlayback* playback);

    std::unique_ptr<WavePlayback> current_;
    quint64 generation_ = 0; // a delivered `ended` must belong to the latest sound
    bool end_pending_ = false;
    QString error_;
};
