// Replacing one sound: choose a file, load and preview it in the dialog "ReplaceBox", compare it
// with the archive's sound, and rewrite the archive with it as a job. The dialog only shows the
// flow's view and hands its commands on; `bValidReplace` holds while the dialog is in use.
#pragma once

#include "Document.h"
#include "LoadReplace.h"
#include "NewSound.h"
#include "SoundEdit.h"

#include <QObject>
#include <QString>
#include <optional>

class ReplaceFlow : public QObject {
    Q_OBJECT

  public:
    enum class State {
        Idle,       // no replace
        Choosing,   // the file dialog is up
        Converting, // the chosen file is converted for the preview
        Open,       // the dialog is up: previewing, or waiting for a command
        Confirming, // "Are you sure you want to replace the sound ?" is up
        Preparing,  // REPLACE loads (or converts) the file again
        Writing,    // the archive is rewritten
    };
    // The replace dialog as it is to be shown.
    struct View {
        bool open = false;
        int i = -1;           // the selected row when it opened
        int l = 0;            // the sound that row names
        QString status;       // its status line
        bool convert = false; // "Convert to the original sound's format"
        bool match = false;   // "Match the original sound's loudness"
        bool buttons = false; // "Play Original Sound", "REPLACE" and "Play New Sound" usable
        bool locked = false;  // every command waits for a job
        bool writing = false; // the rewrite runs (it can be cancelled)
    };

    explicit ReplaceFlow(Document& document, QObject* parent = nullptr);

    State state() const { return state_; }
    View view() const;
    bool bValidReplace() const { return state_ != State::Idle && state_ != State::Choosing; }

    // Replace: asks for the replacement of sound `l` (at row `i` of the list), loads and previews
    // it; `opened` says when the dialog is to show, and it stays until `ended`. With `file`, that
    // file is the one chosen, and no dialog asks (a file dropped on the row).
    void Replace(const std::optional<int>& l, int i, const QString& file = {});

    // The dialog's commands.
    void PlayOriginal();
    void PlayNew();
    void ReplaceConfirmed(); // REPLACE
    void CancelReplace();    // CANCEL, the close box, Escape; waits while a job runs
    void CancelWrite();      // CANCEL beside a long rewrite: the archive stays as it was
    void setConvert(bool on);
    // "Match the original sound's loudness", which converts: ticking it ticks the convert box, and
    // unticking that unticks it.
    void setMatchLoudness(bool on);

    // The new sound, as loaded and as edited in the Sound View.
    const NewSound& newSound() const { return new_; }
    void setEdit(const sfx::SoundEdit& edit);
    // While the Sound View shows, the status line says when the new sound is longer.
    void setViewShown(bool shown);

  signals:
    void opened();
    // The dialog's status line, a conversion's and a rewrite's progress, its end.
    void status(const QString& text);
    void convertProgress(quint64 done, quint64 total);
    void convertEnded();
    void writeProgress(quint64 done, quint64 total);
    void ended();
    // The new sound, or its edit, changed: the view draws it again.
    void replacementChanged();

  private:
    void chosen(int l, int i, const QString& file);
    void loadReplacement();
    void loadFailed(const QString& text);
    void preview();
    void DoReplace();
    void startRewrite(LoadedSound replacement);
    void startConvert(const sfx::WaveFormat& target);
    void converted(ConvertJob& job);
    void rewritten(RewriteJob& job);
    void endReplace();
    void setState(State s);
    void setConvertBoxes(bool convert, bool match);
    bool forWrite() const { return state_ == State::Preparing; }

    Document& doc_;
    State state_ = State::Idle;
    View view_;
    QString pstrReplaceFile_; // the last file chosen; the file dialog starts there
    NewSound new_;
};
