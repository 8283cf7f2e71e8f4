// Every message box and dialog of Sondera goes through Prompts, so tests can answer them and read
// what they said. QtPrompts (the window's) is the only place that opens a QMessageBox or
// QFileDialog. Wavloom has prompts of its own, in its own namespace.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace sondera {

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

// Each prompt is a request: the core asks and goes on when the answer comes, through the function
// it gives (which runs once, on the GUI thread; a prompt may answer before it returns, as the
// tests' scripted prompts do). The core never waits for an answer, so no event loop of a dialog
// ever runs inside one of its commands.
class Prompts {
  public:
    using Done = std::function<void()>;
    using Answer = std::function<void(bool yes)>;
    using Chosen = std::function<void(const QString& path)>; // empty: cancelled
    using Choice = std::function<void(int button)>;          // -1: the box was closed

    virtual ~Prompts() = default;
    // A message box with the program's caption and an OK button; `then` runs once it is read.
    // Messages asked for while one is up are shown after it, in order.
    virtual void message(const QString& text, Done then = {}) = 0;
    // A Yes/No question with a question icon: yes only for Yes (closing the box is No).
    virtual void question(const QString& text, Answer answer) = 0;
    // A question whose answers are `buttons`, by their index; -1 when the box is closed.
    virtual void choose(const QString& text, const QStringList& buttons, Choice choice) = 0;
    // The open-file dialog starting at `start` (a file, preselected, or a folder), with the first
    // filter chosen; a typed name without suffix gets `defaultSuffix`.
    virtual void openFile(const QString& start, const QList<FileFilter>& filters,
                          const QString& defaultSuffix, Chosen chosen) = 0;
    // The save-file dialog with `suggested` (a full path) filled in; asks before it replaces a
    // file.
    virtual void saveFile(const QString& suggested, const QList<FileFilter>& filters,
                          const QString& defaultSuffix, Chosen chosen) = 0;
    // The folder dialog starting at `start`.
    virtual void openFolder(const QString& start, Chosen chosen) = 0;
    // The dialog of a batch's plan, until the user leaves it.
    virtual void showPlan(const PlanView& view, std::function<void(const PlanChoice&)> chosen) = 0;
};

} // namespace sondera
