// Unit Main: the packer's main form, with its two logs and the menu that unpacks and packs.
#pragma once

#include "Prompts.h"

#include <QFont>
#include <QMainWindow>
#include <QString>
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

    // The form's components, named as in the form (also as object names, for tests).
    QFrame* Bevel1 = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* FileBox = nullptr;
    QLabel* Label2 = nullptr;
    QListWidget* MsgBox = nullptr;
    QAction* IOpenNNT = nullptr; // "Unpack" -> "Open SFX file"
    QAction* IOpenBMP = nullptr; // "Pack" -> "Select Dir"
    QAction* IAbout = nullptr;   // "About" -> "About"

  public slots:
    void IOpenNNTClick();
    void IOpenBMPClick();
    void IAboutClick();

  private:
    void CreateComponents(QWidget* client);
    void CreateMenu();
    void Log(const QString& input, const QString& output);
    // Runs one call of the core; on an error `undo` runs, then the error is shown with its text
    // and the program carries on.
    void RunCore(const std::function<void()>& work, const std::function<void()>& undo = {});

    wavloom::Prompts& prompts_;
};
