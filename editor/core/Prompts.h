// Every message box and dialog of Sondera goes through Prompts, so tests can answer them and read
// what they said. QtPrompts (the window's) is the only place that opens a QMessageBox or
// QFileDialog.
#pragma once

#include <QList>
#include <QString>

// The caption of every message box, and the name of the program.
inline const QString kAppName = QStringLiteral("Sondera");

// One entry of a file dialog's type list: the text shown and the pattern it stands for, or several
// separated by blanks ("*.wav *.flac"), matched without regard to case (wave files come as .wav
// and .WAV alike).
struct FileFilter {
    QString text;
    QString pattern;
    bool operator==(const FileFilter&) const = default;
};

class Prompts {
  public:
    virtual ~Prompts() = default;
    // A message box with the program's caption and an OK button.
    virtual void message(const QString& text) = 0;
    // A Yes/No question with a question icon; true only for Yes (closing the box is No).
    virtual bool question(const QString& text) = 0;
    // The open-file dialog starting at `start` (a file, preselected, or empty for the current
    // folder), with the first filter chosen; a typed name without suffix gets `defaultSuffix`.
    // Empty when the user cancels.
    virtual QString openFile(const QString& start, const QList<FileFilter>& filters,
                             const QString& defaultSuffix) = 0;
    // The save-file dialog with `suggested` (a full path) filled in; asks before it replaces a
    // file. Empty when the user cancels.
    virtual QString saveFile(const QString& suggested, const QList<FileFilter>& filters,
                             const QString& defaultSuffix) = 0;
};
