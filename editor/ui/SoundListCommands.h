// The window's commands and helps beside the described controls: the sound list's context menu
// and its shortcuts (anywhere in the window), the find box in the free strip under the sound
// list, the rows' tips, and a folder, a mod pack or an audio file dropped on the window.
#pragma once

#include "Editor.h"
#include "Features.h"

#include <QObject>
#include <QPoint>
#include <QString>

class QAction;
class QLineEdit;
class QListView;
class QMimeData;
class SonderaWindow;

class SoundListCommands : public QObject {
    Q_OBJECT

  public:
    // The find box is laid out in `cx` and `cy`, the window's character metrics.
    SoundListCommands(SonderaWindow& window, Editor& editor, QListView* list, int cx, int cy);

    // The sound list's context menu, in its order.
    QAction* saveAsAction() const { return saveAs_; }
    QAction* fromFolderAction() const { return fromFolder_; }
    QAction* applyPackAction() const { return applyPack_; }   // null without mod packs
    QAction* exportPackAction() const { return exportPack_; } // likewise
    QAction* findAction() const { return find_; }             // Ctrl+F
    QAction* findNextAction() const { return findNext_; }     // F3
    QLineEdit* findBox() const { return findBox_; }
    // Ahead of those in the menu the list shows: "Play" (Space on the list), "Replace..." and
    // "Sound View" (F4, anywhere in the window); Ctrl+Z is Undo, in no menu.
    QAction* playAction() const { return play_; }
    QAction* replaceAction() const { return replace_; }
    QAction* soundViewAction() const { return soundView_; }
    QAction* undoAction() const { return undo_; }
    // The menu the sound list shows.
    QList<QAction*> menuActions() const;

    // Shows the find box; FindNext selects the next row that the box's text finds.
    void Find();
    void FindNext();
    // Which commands can be used now.
    void sync(const Editor::Controls& c);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // What dropping `data` at `pos` (in the window) would do: the action, the path, the row.
    struct Drop {
        DropAction action = DropAction::None;
        QString path;
        int row = -1;
    };
    Drop dropAt(const QMimeData* data, QPoint pos) const;
    bool dragged(QEvent* event);
    void showTip(int row);
    void showMenu(QPoint globalPos);

    SonderaWindow& window_;
    Editor& editor_;
    QListView* list_;
    QWidget* viewport_ = nullptr; // the list's, whose events come in while the list goes
    QAction* saveAs_ = nullptr;
    QAction* fromFolder_ = nullptr;
    QAction* applyPack_ = nullptr;
    QAction* exportPack_ = nullptr;
    QAction* find_ = nullptr;
    QAction* findNext_ = nullptr;
    QAction* play_ = nullptr;
    QAction* replace_ = nullptr;
    QAction* soundView_ = nullptr;
    QAction* undo_ = nullptr;
    QLineEdit* findBox_ = nullptr;
    int tipRow_ = -1; // the row whose tip shows
    QPoint tipAt_;    // and where
};
