// Every message box and dialog of Sondera goes through Prompts, so tests can answer them and read
// what they said. QtPrompts (the window's) is the only place that opens a QMessageBox or
// QFileDialog.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

// A batch's plan (a folder's files, a mod pack) as its dialog shows it before anything is
// written.
struct PlanView {
    QString title;           // the dialog's caption
    QString source;          // the folder or the pack
    QStringList columns;     // the table's head
    QList<QStringList> rows; // one per sound
    QStringList problems;    // each one stops the write
    QStringList notes;       // what the user should know; they stop nothing
    QString summary;         // what the write does, or why there is none
    QString action;          // the button that writes: "Replace", "Apply"
    bool canWrite = false;
    // Whether the plan follows the replace dialog's two boxes (a folder's does), shown as they
    // are; changing one plans again.
    bool boxes = false;
    bool convert = false, match = false;
};

// How the plan's dialog was left: cancelled, its button pressed, or a box changed (with the boxes
// as they are now), for the plan to be made again.
struct PlanChoice {
    enum Action { Cancel, Write, Again };
    Action action = Cancel;
    bool convert = false, match = false;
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
    // The folder dialog starting at `start` (empty: the current folder). Empty when the user
    // cancels.
    virtual QString openFolder(const QString& start) = 0;
    // The dialog of a batch's plan, modal until the user leaves it.
    virtual PlanChoice showPlan(const PlanView& view) = 0;
};
