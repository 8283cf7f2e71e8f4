// Sondera's main window: the controls, laid out as the editor has always had them, showing the
// Editor's state (sync() sets every control from it; the sound list shows the document's sound
// model) and forwarding the user's commands to the flows, with the sound numbers the selected
// rows name.
// Beyond them (SoundListCommands): the sound list's context menu and shortcuts, a find box under
// the sound list, folders, mod packs and audio files dropped on the window, and the rows' tips;
// and (JobDialogs) the replace dialog and the progress of the jobs.
#pragma once

#include "AudioOutput.h"
#include "Editor.h"
#include "JobDialogs.h"
#include "Prompts.h"
#include "SoundListCommands.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QLineEdit;
class QLabel;
class QListView;
class QListWidget;
class QPushButton;
class ReplaceBox;
class SoundView;

class SonderaWindow : public QWidget {
    Q_OBJECT

  public:
    // Without `prompts` the window answers through Qt's own message boxes and dialogs; without
    // `output` it plays through SDL2 (Player).
    explicit SonderaWindow(sondera::Prompts* prompts = nullptr, AudioOutput* output = nullptr);
    ~SonderaWindow() override;

    Editor& editor() { return *editor_; }

    QLabel* hwndText() const { return hwndText_; }      // the folder, or the archive's path
    QListWidget* hwndList() const { return hwndList_; } // archives of the current folder
    QListWidget* hwndDir() const { return hwndDir_; }   // folders and drives
    QPushButton* hwndPlayAll() const { return hwndPlayAll_; }
    QPushButton* hwndReplace() const { return hwndReplace_; }
    QPushButton* hwndStop() const { return hwndStop_; }
    QPushButton* hwndUndo() const { return hwndUndo_; }
    QListView* hwndDisplay() const { return hwndDisplay_; } // sounds of the open archive
    // The sound list's context menu, in its order, and Find's box under the sound list.
    QAction* saveAsAction() const { return commands_->saveAsAction(); }
    QAction* fromFolderAction() const { return commands_->fromFolderAction(); }
    QAction* applyPackAction() const { return commands_->applyPackAction(); }
    QAction* exportPackAction() const { return commands_->exportPackAction(); }
    QAction* findAction() const { return commands_->findAction(); }
    QAction* findNextAction() const { return commands_->findNextAction(); }
    QLineEdit* findBox() const { return commands_->findBox(); }
    // "Play", "Replace...", "Sound View" (F4) ahead of those in the menu; Ctrl+Z, Undo.
    QAction* playAction() const { return commands_->playAction(); }
    QAction* replaceAction() const { return commands_->replaceAction(); }
    QAction* soundViewAction() const { return commands_->soundViewAction(); }
    QAction* undoAction() const { return commands_->undoAction(); }
    QList<QAction*> soundMenu() const { return commands_->menuActions(); }
    // The Sound View, once it has been asked for.
    SoundView* soundView() const { return soundView_.get(); }
    // The replace dialog while it is up.
    ReplaceBox* replaceBox() const { return dialogs_->replaceBox(); }
    // Metrics of the system fixed font and the scroll bar width the layout is measured in.
    int cx() const { return cx_; }
    int cy() const { return cy_; }
    int vs() const { return vs_; }

    // Conversions that take longer show a progress bar in the replace dialog; an undo that takes
    // longer shows its progress; a rewrite that takes longer offers to cancel it.
    void setProgressDelays(int convertMs, int undoMs, int cancelMs = 1000) {
        dialogs_->setDelays(convertMs, undoMs, cancelMs);
    }
    // The sound list's selected row, and the sound it names.
    int currentRow() const;
    void setCurrentRow(int row);
    std::optional<int> selectedSound() const;

    // The commands of the controls, with the selection of the sound list as it is.
    void FillLists();
    void OpenFromList();
    void Navigate();
    void PlayAllCommand();
    void PlaySelected();
    void Replace();
    // Replace with `file` as if the file dialog had chosen it (a file dropped on a row).
    void ReplaceWith(const QString& file);
    void Undo();
    void SaveSoundAs();
    // The Sound View: shown, and brought to the front.
    void ShowSoundView();

    // Sets every control from the editor's state.
    void sync();

  protected:
    // While a rewrite runs it asks whether to wait for it or cancel it, and closes once it ends.
    void closeEvent(QCloseEvent* event) override;
    // Escape stops the sound heard now.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void createControls();
    void connectEditor();
    void fillLists();

    std::unique_ptr<sondera::Prompts> ownPrompts_;
    std::unique_ptr<AudioOutput> ownOutput_;
    std::unique_ptr<Editor> editor_;
    QLabel* hwndText_ = nullptr;
    QListWidget* hwndList_ = nullptr;
    QListWidget* hwndDir_ = nullptr;
    QPushButton* hwndPlayAll_ = nullptr;
    QPushButton* hwndReplace_ = nullptr;
    QPushButton* hwndStop_ = nullptr;
    QPushButton* hwndUndo_ = nullptr;
    QListView* hwndDisplay_ = nullptr;
    SoundListCommands* commands_ = nullptr;
    JobDialogs* dialogs_ = nullptr;
    std::unique_ptr<SoundView> soundView_; // a window of its own, not under the replace dialog
    int cx_ = 0, cy_ = 0, vs_ = 0;
};
