// What plays, and what comes next: one sound of the list (a double click), all of them in order
// (Play All), or a sound for the replace dialog (its preview, or the original for comparison).
// It drives the audio output it is given; the window's and the dialog's buttons follow from its
// state, which is back to idle when the sound has ended, and also when it could not start (its
// message given).
//
// Play All hands each sound to the output ahead of its turn when it plays in the same format as
// the one before, so it follows after a short pause instead of waiting for a device to open; its
// turn (the selection moving to it, `Format` taking its record) still comes with the end of the
// sound before, as the end-of-playback handler always took it.
#pragma once

#include "ArchiveSession.h"
#include "AudioOutput.h"
#include "File.h"
#include "LoadReplace.h"
#include "Wav.h"
#include "Worker.h"

#include <QByteArray>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class PlaybackController : public QObject {
    Q_OBJECT

  public:
    enum class State { Idle, One, All, Preview };

    PlaybackController(const ArchiveSession& session, AudioOutput& output,
                       QObject* parent = nullptr);
    ~PlaybackController() override;

    // Samples up to this size are read at once; larger ones on a worker.
    static constexpr qint64 kReadAtOnce = 1 << 20;

    AudioOutput& output() { return output_; }
    State state() const { return state_; }
    // A sound of the main window plays: its Play All, Replace and Undo wait.
    bool mainBusy() const { return state_ == State::One || state_ == State::All; }
    // The format the last sound was played or loaded with.
    const sfx::WaveFormat& Format() const { return Format_; }
    void setFormat(const sfx::WaveFormat& format) { Format_ = format; }

    // A double click on the row of sound `l`: a sound playing gives way to it.
    void PlaySelected(int l);
    // The same from frame `frame` of the sound on (a view of the sound plays from a point); a
    // frame past its end plays nothing of it.
    void PlayFrom(int l, std::uint32_t frame);
    // Frames [from, to) of sound `l` (none: to its end), for a view of the sound: as a double
    // click plays, or, with `preview`, as the replace dialog plays its sounds (the dialog's
    // buttons wait for its end).
    void PlayPart(int l, std::uint32_t from, std::optional<std::uint32_t> to, bool preview);
    // Every sound from the first, in order.
    void PlayAll();
    // The dialog's "Play Original Sound".
    void PlayOriginal(int l);
    // The dialog's preview of the loaded replacement (the same buffer REPLACE writes).
    void PlayReplace(const LoadedSound& replacement);
    // The playing sound finishes; play-all mode ends at its end.
    void Stop();
    // Whatever plays stops now, silently (no end is reported): for a new replace, a rewrite.
    void stopNow();
    // The user stops the sound heard now (Escape, the view's stop): it counts as ended, so the
    // controls come back as after its end; play-all mode ends with it.
    void interrupt();
    // Play-all mode ends; the sound playing plays out.
    void endPlayAll();

  signals:
    void stateChanged();
    // Play-all mode has come to this sound: the selection follows.
    void rowStarted(int row);
    // Sound `l` of the archive is heard from now on (a view can follow what plays).
    void soundStarted(int l);
    // A sound could not be played: the message to show (the state is idle by then).
    void failed(const QString& message);
    // The archive on disk is not the one loaded, so nothing was played (the state is idle).
    void archiveChanged();

  private:
    void PlayOne(int l, std::uint32_t frame = 0, std::optional<std::uint32_t> to = std::nullopt);
    void EndOfPlayback();
    enum class SampleRead { Ok, Failed, NoMemory };
    void read(int l, std::uint32_t frame, std::optional<std::uint32_t> to,
              std::function<void(SampleRead, QByteArray)> done);
    static SampleRead readSamples(const sfx::File& archive, const sfx::RECORD& r,
                                  QByteArray& block);
    void begin(int l, SampleRead result, QByteArray lpBlock);
    void fail(const QString& message);
    void setState(State s);
    void queueAhead();

    const ArchiveSession& session_;
    AudioOutput& output_;
    State state_ = State::Idle;
    sfx::WaveFormat Format_{};  // all zero at start
    int playallno_ = 0;         // the next sound play-all mode plays
    std::deque<int> ahead_;     // sounds handed to the output ahead of their turn, in order
    int begunAhead_ = 0;        // how many of them the output has begun
    int aheadNext_ = 0;         // the next sound to hand ahead; numwavs once that stops
    bool aheadReading_ = false; // the next sound to hand ahead is being read
    // A read that comes back must belong to the latest sound asked for (or handed ahead).
    quint64 take_ = 0, aheadTake_ = 0;
    WorkerLink worker_; // reads on a worker; last, so no read comes back once the members go
};
