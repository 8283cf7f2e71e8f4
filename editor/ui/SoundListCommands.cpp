/*
 * Gives the sound list its menu, shortcuts, find box and row tips, and lets files be dropped on
 * the window. Actions and drops end in the window's own commands or the editor's batch flow. A
 * single eventFilter() serves the list, its viewport, the find box and the window, and tells them
 * apart by the watched object. sync() enables the actions from the editor's controls, while
 * Find(), FindNext() and dropAt() read those controls again when they run.
 */
#include "SoundListCommands.h"

#include "SonderaWindow.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <functional>

SoundListCommands::SoundListCommands(SonderaWindow& window, Editor& editor, QListView* list, int cx,
                                     int cy)
    : QObject(&window), window_(window), editor_(editor), list_(list) {
    // Actions made here are added to the list itself, so the order of these calls is the order of
    // the menu. The window-wide context lets a shortcut work while another control has the focus.
    const auto add = [this](const QString& text, const QKeySequence& keys,
                            const std::function<void()>& command) {
        auto* action = new QAction(text, list_);
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WindowShortcut);
        }
        list_->addAction(action);
        connect(action, &QAction::triggered, this, command);
        return action;
    };
    const auto separator = [this] {
        auto* line = new QAction(list_);
        line->setSeparator(true);
        list_->addAction(line);
    };
    saveAs_ = add(QStringLiteral("Save Sound As..."), QKeySequence::Save,
                  [this] { window_.SaveSoundAs(); });
    separator();
    fromFolder_ = add(QStringLiteral("Replace Sounds from Folder..."), {},
                      [this] { editor_.batch().ReplaceFromFolder(); });
    if (hasModPacks()) {
        applyPack_ = add(QStringLiteral("Apply Mod Pack..."), {},
                         [this] { editor_.batch().ApplyModPack(); });
        exportPack_ = add(QStringLiteral("Export Mod Pack..."), {},
                          [this] { editor_.batch().ExportModPack(); });
    }
    separator();
    find_ = add(QStringLiteral("Find..."), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { Find(); });
    findNext_ = add(QStringLiteral("Find Next"), QKeySequence(Qt::Key_F3), [this] { FindNext(); });
    // eventFilter() shows its own menu while this policy is set. Qt's stock menu for it would hold
    // the list's actions alone, without the ones put ahead of them.
    list_->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The commands ahead of those: shown in the list's menu, their keys taken by the window (F4,
    // Ctrl+Z) or by the list (Space, as a double click).
    const auto command = [this, &window](const QString& text, const QKeySequence& keys,
                                         const std::function<void()>& run, bool windowKey) {
        auto* action = new QAction(text, &window);
        action->setShortcut(keys);
        // Without windowKey the action is added to no widget here, so its key serves as a label in
        // the menu; pressing Space is handled in eventFilter().
        if (windowKey) {
            action->setShortcutContext(Qt::WindowShortcut);
            window.addAction(action);
        }
        connect(action, &QAction::triggered, this, run);
        return action;
    };
    play_ = command(
        QStringLiteral("Play"), QKeySequence(Qt::Key_Space), [this] { window_.PlaySelected(); },
        false);
    replace_ = command(
        QStringLiteral("Replace..."), {}, [this] { window_.Replace(); }, false);
    soundView_ = command(
        QStringLiteral("Sound View"), QKeySequence(Qt::Key_F4), [this] { window_.ShowSoundView(); },
        true);
    undo_ = command(
        QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { window_.Undo(); },
        true);
    list_->installEventFilter(this); // Space, and the menu from the keyboard

    findBox_ = new QLineEdit(&window);
    findBox_->setPlaceholderText(QStringLiteral("Find"));
    findBox_->setToolTip(QStringLiteral("Enter or F3: the next sound whose name or number holds "
                                        "this; Escape closes"));
    const QRect below = list_->geometry();
    const int height = std::min(findBox_->sizeHint().height(), 2 * cy - 2);
    // The box is centred in the strip of 2 cy under the list. With cy 16 and a preferred height of
    // 24, the height stays 24 (the limit is 30) and the top lies (32 - 24) / 2 = 4 pixels below
    // the list. The 1 is there because QRect::bottom() is the last row of pixels inside the
    // rectangle.
    findBox_->setGeometry(below.x(), below.bottom() + 1 + (2 * cy - height) / 2, 30 * cx, height);
    findBox_->hide();
    findBox_->installEventFilter(this);
    connect(findBox_, &QLineEdit::returnPressed, this, [this] { FindNext(); });

    // The pointer is kept so that eventFilter() can compare against it without asking the list.
    viewport_ = list_->viewport();
    viewport_->installEventFilter(this); // the rows' tips
    connect(&editor_.sounds(), &SoundModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                // Refreshes the tip on show when its row is among the changed ones: a change of
                // rows 4 to 6 renews a tip at row 5. With no tip, tipRow_ is -1 and lies below any
                // changed row.
                if (tipRow_ >= from.row() && tipRow_ <= to.row()) showTip(tipRow_);
            });
    window.setAcceptDrops(true);
    // A child that takes no drops passes the drag up to the window, so the positions that arrive
    // are in window coordinates.
    window.installEventFilter(this); // what is dragged onto it
}

void SoundListCommands::sync(const Editor::Controls& c) {
    // Space on the list obeys this too, because eventFilter() tests whether the action is enabled.
    play_->setEnabled(c.lists);
    replace_->setEnabled(c.replace);
    undo_->setEnabled(c.undo);
    fromFolder_->setEnabled(c.batch);
    // Both pack actions stay null when there are no mod packs, hence the tests.
    if (applyPack_) applyPack_->setEnabled(c.batch);
    if (exportPack_) exportPack_->setEnabled(c.exportPack);
    for (QAction* action : {find_, findNext_})
        action->setEnabled(c.find);
    findBox_->setEnabled(c.find);
}

void SoundListCommands::Find() {
    if (!editor_.controls().find) return;
    findBox_->show();
    findBox_->raise();
    findBox_->setFocus();
    // With the old text selected, typing replaces it, while Enter searches for it again.
    findBox_->selectAll();
}

// Rows are only selected, never hidden or moved; from the selected one on, round to the start.
// With the box closed, the text it had is found again.
void SoundListCommands::FindNext() {
    if (!editor_.controls().find) return;
    if (findBox_->text().trimmed().isEmpty()) { // nothing to find yet: ask for it
        Find();
        return;
    }
    QStringList rows;
    const SoundModel& sounds = editor_.sounds();
    // The texts are collected afresh for each search, in model order, so the position findRow()
    // returns can be used as a row of the list.
    for (int k = 0; k < sounds.rowCount(); ++k)
        rows << sounds.rowText(k);
    const int row = findRow(rows, window_.currentRow(), findBox_->text());
    // A negative result means no row matched; the selection stays where it was.
    if (row < 0) {
        QApplication::beep();
        return;
    }
    window_.setCurrentRow(row);
    list_->scrollTo(list_->model()->index(row, 0));
}

// A row's tip: what the model knows of its sound, shown again when the loudness comes.
void SoundListCommands::showTip(int row) {
    const QModelIndex index = list_->model()->index(row, 0);
    const QString tip = index.isValid() ? editor_.sounds().tip(row) : QString();
    if (tip.isEmpty()) {
        tipRow_ = -1;
        QToolTip::hideText();
        return;
    }
    const QRect rect = list_->visualRect(index);
    // Just a refresh from dataChanged can find tipRow_ equal to the row, since a new tip request
    // resets it to -1 first. So a tip that has closed does not pop up again because its data
    // changed.
    if (tipRow_ == row && !QToolTip::isVisible()) {
        tipRow_ = -1; // the tip went meanwhile; the loudness waits for the next
        return;
    }
    tipRow_ = row;
    // The rectangle keeps the tip up while the pointer stays on the row and lets it close when the
    // pointer leaves.
    QToolTip::showText(tipAt_, tip, list_->viewport(), rect);
}

QList<QAction*> SoundListCommands::menuActions() const {
    // Each call makes a new separator. It has the list as parent but is not added to the list's
    // actions, so it does not show up in list_->actions() below.
    auto* line = new QAction(list_);
    line->setSeparator(true);
    QList<QAction*> actions{play_, replace_, soundView_, line};
    actions += list_->actions();
    return actions;
}

void SoundListCommands::showMenu(QPoint globalPos) {
    QMenu menu;
    const QList<QAction*> actions = menuActions();
    menu.addActions(actions);
    menu.exec(globalPos);
    // Index 3 depends on the order in menuActions(), where the separator follows three actions.
    // exec() returns once the menu has closed, so the line is no longer in use.
    delete actions[3]; // the line of this menu
}

bool SoundListCommands::eventFilter(QObject* watched, QEvent* event) {
    // A right click arrives at the viewport, the menu key at the list, so both are watched.
    if ((watched == viewport_ || watched == list_) && event->type() == QEvent::ContextMenu &&
        list_->contextMenuPolicy() == Qt::ActionsContextMenu) {
        showMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        if (play_->isEnabled()) play_->trigger();
        // Consumed even when Play is disabled, so the list does not act on Space in its own way.
        return true;
    }
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        editor_.StopSound();
        return true;
    }
    if (watched == findBox_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Hiding keeps the text, which is why F3 still works with the box closed.
        findBox_->hide();
        list_->setFocus();
        return true;
    }
    if (watched == viewport_ && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // Marks this as a new request, so that showTip() does not take it for the refresh of a tip
        // that has gone.
        tipRow_ = -1;
        tipAt_ = help->globalPos(); // where the pointer is, also when the loudness comes
        // Where there is no row under the pointer, indexAt() gives row -1 and showTip() hides the
        // tip.
        showTip(list_->indexAt(help->pos()).row());
        return true;
    }
    if (watched == &window_) return dragged(event);
    return QObject::eventFilter(watched, event);
}

SoundListCommands::Drop SoundListCommands::dropAt(const QMimeData* data, QPoint pos) const {
    Drop drop;
    // Exactly one local file or folder is taken. For anything else the path stays empty and the
    // action None, which the callers read as a refusal.
    if (!data || !data->hasUrls() || data->urls().size() != 1) return drop;
    const QUrl url = data->urls().front();
    if (!url.isLocalFile()) return drop;
    drop.path = url.toLocalFile();
    const QPoint at = list_->viewport()->mapFrom(&window_, pos);
    // The row stays -1 outside the list, and also over the empty space below the last row.
    if (list_->viewport()->rect().contains(at)) drop.row = list_->indexAt(at).row();
    drop.action = dropAction(drop.path, drop.row >= 0);
    // Locked as the commands they stand for are.
    const Editor::Controls c = editor_.controls();
    // Without batch nothing may be dropped, not even a sound while replace is on; a sound needs
    // both. The path is kept when the action is cleared, as DragEnter goes on to use it.
    if ((drop.action == DropAction::Sound && !c.replace) || !c.batch)
        drop.action = DropAction::None;
    return drop;
}

// A drag is taken in when it could be dropped somewhere in the window (a file on some row), so
// that it is followed as it moves; where it may be dropped is told as it moves. The command runs
// once the drop has ended: its dialogs must not come up inside the drag.
bool SoundListCommands::dragged(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        const Drop drop = dropAt(enter->mimeData(), enter->position().toPoint());
        if (!drop.path.isEmpty() && editor_.controls().batch &&
            dropAction(drop.path, true) != DropAction::None)
            enter->acceptProposedAction();
        return true;
    }
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        if (dropAt(move->mimeData(), move->position().toPoint()).action != DropAction::None)
            move->acceptProposedAction();
        else
            move->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* dropped = static_cast<QDropEvent*>(event);
        const Drop drop = dropAt(dropped->mimeData(), dropped->position().toPoint());
        if (drop.action == DropAction::None) return true;
        dropped->acceptProposedAction();
        // The drop is captured by value, since the event and its data are gone by the time the
        // timer fires. With this object as context, the call is dropped if the object is destroyed
        // first.
        QTimer::singleShot(0, this, [this, drop] {
            switch (drop.action) {
            case DropAction::Folder:
                editor_.batch().ReplaceFromFolder(drop.path);
                break;
            case DropAction::ModPack:
                editor_.batch().ApplyModPack(drop.path);
                break;
            case DropAction::Sound:
                // ReplaceWith() works on the selection, so the row under the drop has to be
                // selected first.
                window_.setCurrentRow(drop.row);
                window_.ReplaceWith(drop.path);
                break;
            case DropAction::None:
                break;
            }
        });
        return true;
    }
    default:
        return false;
    }
}
