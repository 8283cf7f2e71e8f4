// Sondera's main window: the controls, laid out as the editor has always had them, showing the
// Editor's state (sync() sets every control from it; the sound list shows the document's sound
// model) and forwarding the user's commands to the flows, with the sound numbers the selected
// rows name.
// Beyond them: the sound list's context menu and shortcuts, a find box under the sound list,
// folders, mod packs and audio files dropped on the window, and the rows' tips.
#pragma once

#include "Editor.h"
#include "Prompts.h"
#include "AudioOutput.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLineEdit;
class QMimeData;
class QLabel;
class QListView;
class QListWidget;
class QProgressDialog;
class QPushButton;
class QTimer;
class ReplaceBox;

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
    // The sound list's context menu, in its order.
    QAction* saveAsAction() const { return saveAs_; }
    QAction* fromFolderAction() const { return fromFolder_; }
    QAction* applyPackAction() const { return applyPack_; }   // null without mod packs
    QAction* exportPackAction() const { return exportPack_; } // likewise
    QAction* findAction() const { return find_; }             // Ctrl+F
    QAction* findNextAction() const { return findNext_; }     // F3
    // Find's box under the sound list, shown by Find.
    QLineEdit* findBox() const { return findBox_; }
    // The replace dialog while it is up.
    ReplaceBox* replaceBox() const { return replaceBox_; }
    // Metrics of the system fixed font and the scroll bar width the layout is measured in.
    int cx() const { return cx_; }
    int cy() const { return cy_; }
    int vs() const { return vs_; }

    // Conversions that take longer show a progress bar in the replace dialog; an undo that takes
    // longer shows its progress; a rewrite that takes longer offers to cancel it.
    void setProgressDelays(int convertMs, int undoMs, int cancelMs = 1000);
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
    void Undo();
    void SaveSoundAs();
    void ReplaceFromFolder();
    void ApplyModPack();
    void ExportModPack();
    // Shows the find box; FindNext selects the next row that the box's text finds.
    void Find();
    void FindNext();

    // Sets every control from the editor's state.
    void sync();

  protected:
    // While a rewrite runs it asks whether to wait for it or cancel it, and closes once it ends.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void createControls();
    void createCommands();
    // What dropping `data` at `pos` (in the window) would do: the action, the path, the row.
    struct Drop {
        Document::DropAction action = Document::DropAction::None;
        QString path;
        int row = -1;
    };
    Drop dropAt(const QMimeData* data, QPoint pos) const;
    void connectEditor();
    void fillLists();
    void ReplaceWith(const QString& file);
    void openReplaceBox();
    void showProgress(const QString& text, quint64 done, quint64 total);
    void endProgress();
    void showTip(int row);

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
    ReplaceBox* replaceBox_ = nullptr;
    ReplaceBox* closedBox_ = nullptr; // the last one, closed
    QAction* saveAs_ = nullptr;
    QAction* fromFolder_ = nullptr;
    QAction* applyPack_ = nullptr;
    QAction* exportPack_ = nullptr;
    QAction* find_ = nullptr;
    QAction* findNext_ = nullptr;
    QLineEdit* findBox_ = nullptr;
    QProgressDialog* progress_ = nullptr; // an undo's, or a job's of many sounds
    int cx_ = 0, cy_ = 0, vs_ = 0;
    QTimer* cancelTimer_ = nullptr;       // offers to cancel a rewrite that takes long
    int tipRow_ = -1;                     // the row whose tip shows
    int convertDelayMs_ = 300, undoDelayMs_ = 500, cancelDelayMs_ = 1000;
};
