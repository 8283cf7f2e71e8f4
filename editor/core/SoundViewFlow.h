// The Sound View: the sound of the selected row as a waveform with its format, duration, loudness
// and peak; while the replace dialog is open, the new sound below it, as it will be written
// (converted, matched and edited). The samples are read and their peaks made on a worker, so
// showing a long sound never holds the window up; what the view draws comes by `changed`.
// It plays either sound from a frame (up to another), and knows where the sound heard is.
#pragma once

#include "Document.h"
#include "ReplaceFlow.h"
#include "Waveform.h"
#include "Worker.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class SoundViewFlow : public QObject {
    Q_OBJECT

  public:
    enum class Which { Original, New };
    // One sound of the view: its waveform once made, and what its header line says.
    struct Shown {
        std::shared_ptr<const Waveform> wave; // none while it is being read
        QString info;                         // format, duration, loudness and peak
    };

    SoundViewFlow(Document& document, ReplaceFlow& replace, QObject* parent = nullptr);
    ~SoundViewFlow() override;

    bool shown() const { return shown_; }
    void setShown(bool shown);
    // The sound of the selected row (none: no row); the view shows it while no replace is open.
    void follow(const std::optional<int>& l);
    // The sound shown above: the selected row's, or the one the replace dialog replaces.
    std::optional<int> sound() const;
    const Shown& original() const { return original_; }
    // The new sound while the replace dialog has one: its waveform as loaded (converted and
    // matched), which the edits are drawn over, and what its line says of it as it will be
    // written (edited).
    const std::optional<Shown>& replacement() const { return replacement_; }
    // The replace dialog's edit of the new sound in its frames; none when it cannot be made.
    std::optional<sfx::EditFrames> editFrames() const;
    // Frames of the original in frames of the new sound (where a fit ends it).
    std::optional<std::uint64_t> originalLength() const {
        return replace_.newSound().originalLength();
    }

    // Plays frames [from, to) of one of the two (none: to its end); a selection plays alone.
    // Frames of the new sound are those of the sound as loaded: it plays as edited, from where
    // that frame is after the trim.
    void play(Which which, std::uint64_t from, std::optional<std::uint64_t> to = std::nullopt);
    // Stops the sound heard now, as Escape does.
    void stop();
    // Where the sound heard is, when it is one of the view's (for the new sound, in its frames as
    // loaded).
    struct Cursor {
        Which which;
        std::uint64_t frame;
    };
    std::optional<Cursor> cursor() const;

    // Peaks made from the samples of a sound, and what its header line says; for tests and the
    // benchmark, which time them off the flow.
    static Shown describe(const sfx::WaveFormat& format, QByteArray samples,
                          const QString& what = {});

  signals:
    void changed();

  private:
    void readOriginal();
    void makeReplacement();
    void started(int l);

    Document& doc_;
    ReplaceFlow& replace_;
    bool shown_ = false;
    std::optional<int> selected_;
    std::optional<int> showing_; // the sound `original_` is of, its entry and archive
    sfx::RECORD showingRecord_;
    std::string showingPath_;
    Shown original_;
    std::optional<Shown> replacement_;
    quint64 originalTake_ = 0, replacementTake_ = 0;
    std::shared_ptr<std::atomic<bool>> originalStop_; // set when the sound shown changes
    // What the view asked to play, and since when it is heard.
    std::optional<Cursor> playing_;
    std::optional<int> waitingFor_; // the archive sound asked for, until it starts
    QElapsedTimer clock_;
    WorkerLink worker_; // last: it goes first, so no result comes once the members go
};
