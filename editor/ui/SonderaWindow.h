// Sondera's main window: the controls, laid out as the editor has always had them, showing the
// Editor's state (sync() sets every control from it) and forwarding the user's commands to it.
#pragma once

#include "Editor.h"
#include "Prompts.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QCloseEvent;
class QLabel;
class QListWidget;
class QProgressDialog;
class QPushButton;
class ReplaceBox;

class SonderaWindow : public QWidget {
    Q_OBJECT

  public:
    // Without `prompts` the window answers through Qt's own message boxes and dialogs.
    explicit SonderaWindow(Prompts* prompts = nullptr);
    ~SonderaWindow() override;

    Editor& editor() { return *editor_; }

    QLabel* hwndText() const { return hwndText_; }      // the folder, or the archive's path
    QListWidget* hwndList() const { return hwndList_; } // archives of the current folder
    QListWidget* hwndDir() const { return hwndDir_; }   // folders and drives
    QPushButton* hwndPlayAll() const { return hwndPlayAll_; }
    QPushButton* hwndReplace() const { return hwndReplace_; }
    QPushButton* hwndStop() const { return hwndStop_; }
    QPushButton* hwndUndo() const { return hwndUndo_; }
    QListWidget* hwndDisplay() const { return hwndDisplay_; } // sounds of the open archive
    // The replace dialog while it is up.
    ReplaceBox* replaceBox() const { return replaceBox_; }
    // Metrics of the system fixed font and the scroll bar width the layout is measured in.
    int cx() const { return cx_; }
    int cy() const { return cy_; }
    int vs() const { return vs_; }

    // Conversions that take longer show a progress bar in the replace dialog; an undo that takes
    // longer shows its progress.
    void setProgressDelays(int convertMs, int undoMs);

    // The commands of the controls, with the selection of the sound list as it is.
    void FillLists();
    void OpenFromList();
    void Navigate();
    void PlayAllCommand();
    void PlaySelected();
    void Replace();
    void Undo();
    void SaveSoundAs();

    // Sets every control from the editor's state.
    void sync();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void createControls();
    void connectEditor();
    void fillLists();
    void fillSounds();
    void markRows();
    std::optional<QString> selectedRow() const;
    void runReplaceBox();
    void showUndoProgress(const QString& text, quint64 done, quint64 total);

    std::unique_ptr<Prompts> ownPrompts_;
    std::unique_ptr<Editor> editor_;
    QLabel* hwndText_ = nullptr;
    QListWidget* hwndList_ = nullptr;
    QListWidget* hwndDir_ = nullptr;
    QPushButton* hwndPlayAll_ = nullptr;
    QPushButton* hwndReplace_ = nullptr;
    QPushButton* hwndStop_ = nullptr;
    QPushButton* hwndUndo_ = nullptr;
    QListWidget* hwndDisplay_ = nullptr;
    ReplaceBox* replaceBox_ = nullptr;
    QProgressDialog* undoProgress_ = nullptr;
    int cx_ = 0, cy_ = 0, vs_ = 0;
    int convertDelayMs_ = 300, undoDelayMs_ = 500;
};
