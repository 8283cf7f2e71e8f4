// Sondera's sound output (on SDL2's audio subsystem, see WavePlayback.h) as the editor uses it:
// at most one sound at a time is heard, opened and started in the steps the editor reports on,
// and one `ended` per sound that was started or queued. A sound queued while another plays in
// the same device format follows it on the same device after a short pause, so Play All does
// not wait for a device to open between sounds; a device is reused for the next sound of its
// format, and closed off the calling thread when it is done with.
//
//   Format = FormatFromRecord(records[l]);
//   if (!player.open(Format)) -> "WaveOutOpen Failed"
//   read the samples; on failure player.stopCurrent() and report
//   if (!player.start(std::move(lpData))) -> report; nothing will end
//   ... later `ended` runs the end-of-playback handler (chain the next sound, enable buttons).
#pragma once

#include "AudioOutput.h"
#include "Wav.h"

#include <QByteArray>
#include <QString>
#include <memory>

class WavePlayback;

class Player : public AudioOutput {
    Q_OBJECT

  public:
    explicit Player(QObject* parent = nullptr);
    ~Player() override; // stops any sound silently

    // The pause between two sounds of Play All on one device: short enough that the next sound
    // follows at once, long enough that the ear (and a recording) hears two sounds.
    static constexpr int kGapMs = 20;

    // Opens the default output for `format`, after stopping whatever was open or playing (that
    // sound ends silently: no `ended` for it). The device open already is kept when it plays in
    // the same format. False when the format cannot be played there or there is no sound server
    // (see canPlay); nothing is open then. Never waits for a device to close.
    bool open(const sfx::WaveFormat& format) override;
    // Plays `samples` on the output open()ed last; the player owns the block from here on and
    // releases it at the end. True: exactly one `ended` follows, unless open(), play() or
    // stopCurrent() comes first. False: the device did not start; device and block are released,
    // no `ended` will come.
    bool start(QByteArray samples) override;
    // open() and start() in one call, for samples that are already in memory (the preview).
    bool play(const sfx::WaveFormat& format, QByteArray samples);
    // Queues `samples` to follow the sounds started or queued before, after kGapMs of silence, on
    // the same device. False when nothing plays or the device plays another format: then nothing
    // is queued. True: one more `ended` follows, after those of the sounds before it.
    bool queue(const sfx::WaveFormat& format, QByteArray samples) override;
    // Drops the sounds queued behind the one heard now, at once and without their `ended`.
    void dropQueued() override;
    // Stops and releases the open or playing sound (and those queued), without `ended`; a pending
    // `ended` of a sound that has just finished is dropped too. Also the way to give up after
    // open() when the samples cannot be had. The sound stops at once; the device closes on
    // another thread.
    void stopCurrent() override;

    // A sound is open or playing, or its `ended` has not been delivered yet.
    bool busy() const override;
    // The device query of WavePlayback.h.
    Playable playable(const sfx::WaveFormat& format) override;
    // Why the last open() or start() failed, for logs and tests.
    const QString& errorString() const { return error_; }

  private:
    void onFinished(WavePlayback* playback);
    void retireIfIdle();

    std::unique_ptr<WavePlayback> current_;
    quint64 generation_ = 0; // a delivered `ended` must belong to the latest sound
    int ends_pending_ = 0;   // posted and not delivered yet
    QString error_;
};
