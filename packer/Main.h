// Unit Main: the packer's main form, with its two logs and the menu that unpacks and packs.
#pragma once

#include "Job.h"
#include "ProgressForm.h"
#include "Prompts.h"

#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>

class QAction;
class QFrame;
class QLabel;
class QListWidget;

// The caption of the program's message boxes ("Error!" and the errors of the core): the
// program's name, as the application's default exception display shows it.
inline const QString kMessageCaption = QStringLiteral("Wavloom");

// Where "Select Dir" starts, and the archive it writes: "C:\" and "C:\out.sfx" on Windows; the
// file-system root "/" and "out.sfx" in the user's home folder on systems without drive letters
// (the root of the one tree, so any folder can be chosen; the output where the user may write).
// Qt paths ('/').
QString PackRoot();
QString PackOutput();

// Registers the program's resources (the icon "main_icon"). The forms live in a static library,
// whose resources are linked in only when something calls this.
void LoadResources();

// The font of the packer's forms, "MS Sans Serif" of 11 pixels; systems without it take their own
// sans serif.
QFont FormFont();

class TMainForm : public QMainWindow {
    Q_OBJECT

  public:
    explicit TMainForm(wavloom::Prompts& prompts, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The form's components, named as in the form (also as object names, for tests).
    QFrame* Bevel1 = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* FileBox = nullptr;
    QLabel* Label2 = nullptr;
    QListWidget* MsgBox = nullptr;
    QAction* IOpenNNT = nullptr; // "Unpack" -> "Open SFX file"
    QAction* IOpenBMP = nullptr; // "Pack" -> "Select Dir"
    QAction* IAbout = nullptr;   // "About" -> "About"

    // An unpack or a pack is running (on a thread of its own; "Open SFX file" and "Select Dir"
    // wait for it to end).
    bool Busy() const { return job_ != nullptr; }
    // The progress form of the work running, or of the last one while it still shows its end.
    TProgressForm* Progress() const { return progress_; }
    // How long work runs before its progress form shows (a second).
    void SetProgressDelay(std::chrono::milliseconds delay) { progressDelay_ = delay; }

  public slots:
    void IOpenNNTClick();
    void IOpenBMPClick();
    void IAboutClick();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateComponents(QWidget* client);
    void CreateMenu();
    void Log(const QString& input, const QString& output);
    // What ended work did, from the number of sounds.
    using Said = std::function<QString(quint32 sounds)>;
    // Runs one call of the core on a thread of its own, with a progress form showing `doing`
    // once it has run for a while (or waits for the writers' lock), and what `done` says at its
    // end; on an error `undo` runs, then the error is shown with its text and the program
    // carries on.
    // Before the archive at `path` is read or written.
    void RecoverFolder(const std::string& path);
    void RunCore(TJob::Work work, const QString& doing, Said done, std::function<void()> undo = {});
    void JobEnded(const QString& error, const QString& done, const std::function<void()>& undo);

    wavloom::Prompts& prompts_;
    TJob* job_ = nullptr;
    QPointer<TProgressForm> progress_;
    std::chrono::milliseconds progressDelay_{1000};
    bool closeWhenDone_ = false;
};
