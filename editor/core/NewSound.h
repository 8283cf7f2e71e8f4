// The new sound of the replace dialog: as loaded (after conversion and loudness matching), the
// Sound View's edits of it, kept beside it (the loaded sound stays as it was) until REPLACE writes
// it as edited, and what the dialog's status line says of it.
#pragma once

#include "Document.h"
#include "LoadReplace.h"
#include "SoundEdit.h"

#include <QByteArray>
#include <QString>
#include <optional>

class NewSound {
  public:
    explicit NewSound(Document& document) : doc_(document) {}

    // A dialog for sound `l` opens (none: no dialog), with nothing loaded and no edit.
    void start(std::optional<int> l);
    // LoadReplace of `file` for the sound it replaces, with every input it depends on: the
    // convert choice, that sound's entry, and the format the last sound was played or loaded with.
    ReplaceLoad load(const QString& file) const;
    // What was loaded, and what a conversion that matched loudness gave ("" without one).
    void setLoaded(std::optional<LoadedSound> sound) { loaded_ = std::move(sound); }
    void setGain(QString gain) { gain_ = std::move(gain); }
    // It loaded, but there is no sound output to preview it.
    void setUnheard(bool unheard) { unheard_ = unheard; }
    // False when it is the same edit.
    bool setEdit(const sfx::SoundEdit& edit);
    // False when it is as it was.
    bool setViewShown(bool shown);

    const sfx::SoundEdit& edit() const { return edit_; }
    bool unheard() const { return unheard_; }
    // The new sound as loaded, and as it will be written (edited); none while nothing is loaded,
    // or when the edit cannot be made (`editError`).
    const std::optional<LoadedSound>& loaded() const { return loaded_; }
    std::optional<LoadedSound> edited() const;
    QString editError() const;
    // `sound` with the edit made; none with `error` set when it cannot be.
    std::optional<LoadedSound> edited(const LoadedSound& sound, QString* error) const;
    // The original's length in frames of the new sound (what a fit fits to), and whether the new
    // sound as edited is longer than the original.
    std::optional<std::uint64_t> originalLength() const;
    bool longer() const;
    // The dialog's status line while it waits for a command: "Press 'Replace' to continue.", or
    // the gain a loudness match gave; while the Sound View shows, with a warning when the new sound
    // is longer than the original (or why the edit cannot be made).
    QString status() const;

  private:
    Document& doc_;
    std::optional<int> l_;              // the sound it replaces, while a dialog is open
    std::optional<LoadedSound> loaded_; // the replacement the dialog previews
    QString gain_;
    bool unheard_ = false;
    sfx::SoundEdit edit_;
    bool viewShown_ = false;
    // The last edit made, kept while the loaded sound and the edit are the same.
    struct EditedCache {
        sfx::SoundEdit edit;
        QByteArray from;
        std::optional<LoadedSound> sound;
        QString error;
    };
    mutable std::optional<EditedCache> editedCache_;
};
