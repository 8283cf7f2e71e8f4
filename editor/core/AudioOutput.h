// Where the editor's sounds go, as the editor core sees it: an output that is given to it (the
// SDL2 player in the program, a recording stand-in in the core's tests), so the core never talks
// to a sound server itself.
//
// The contract is the wave output's: at most one sound is heard at a time; open() a format, then
// start() a sample block on it, and one `ended` follows through the event loop once the output
// has had the time to play it. A block queued behind the sound heard now, in the same format,
// follows it after a short pause (Play All), with `advanced` when it begins.
#pragma once

#include "Wav.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Whether a format can be played on the output now: a record the output cannot take
// (BadRecord), no output at all (NoOutput: no sound server), or one that refuses the format.
enum class Playable { Yes, BadRecord, NoOutput, Refused };

class AudioOutput : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // The query the replacement's loader asks before it loads a wave ("Can't play format").
    virtual Playable playable(const sfx::WaveFormat& format) = 0;
    // Opens the output for `format`, after stopping whatever was open or playing (that sound ends
    // silently: no `ended` for it). False when the format cannot be played there.
    virtual bool open(const sfx::WaveFormat& format) = 0;
    // Plays `samples` on the output open()ed last; the output owns the block from here on. True:
    // exactly one `ended` follows, unless open() or stopCurrent() comes first. False: nothing
    // plays, and no `ended` will come.
    virtual bool start(QByteArray samples) = 0;
    // Queues `samples` to follow the sounds started or queued before, on the same device. False
    // when nothing plays or the device plays another format: then nothing is queued.
    virtual bool queue(const sfx::WaveFormat& format, QByteArray samples) = 0;
    // Drops the sounds queued behind the one heard now, without their `ended`.
    virtual void dropQueued() = 0;
    // Stops the open or playing sound (and those queued) now, without `ended`.
    virtual void stopCurrent() = 0;
    // A sound is open or playing, or its `ended` has not been delivered yet.
    virtual bool busy() const = 0;

  signals:
    // A started or queued sound has finished; always delivered through the event loop, when
    // busy() may already be false, so the receiver may start the next sound right away.
    void ended();
    // A queued sound has begun on the device: the one after it may be queued now.
    void advanced();
};
