// The window's commands of many sounds and its helps, added beside the described controls: the
// sound list's context menu and shortcuts, the find box, the rows' tips, and drops of a folder,
// a mod pack or an audio file.
#include "SonderaWindow.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>

// The sound list's context menu, its shortcuts (anywhere in the window), and the find box in the
// free strip under the sound list.
void SonderaWindow::createCommands() {
    const auto add = [this](const QString& text, const QKeySequence& keys,
                            void (SonderaWindow::*command)()) {
        auto* action = new QAction(text, hwndDisplay_);
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WindowShortcut);
        }
        hwndDisplay_->addAction(action);
        connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
        return action;
    };
    const auto separator = [this] {
        auto* line = new QAction(hwndDisplay_);
        line->setSeparator(true);
        hwndDisplay_->addAction(line);
    };
    saveAs_ =
        add(QStringLiteral("Save Sound As..."), QKeySequence::Save, &SonderaWindow::SaveSoundAs);
    separator();
    fromFolder_ =
        add(QStringLiteral("Replace Sounds from Folder..."), {}, &SonderaWindow::ReplaceFromFolder);
    if (Document::hasModPacks()) {
        applyPack_ = add(QStringLiteral("Apply Mod Pack..."), {}, &SonderaWindow::ApplyModPack);
        exportPack_ = add(QStringLiteral("Export Mod Pack..."), {}, &SonderaWindow::ExportModPack);
    }
    separator();
    find_ =
        add(QStringLiteral("Find..."), QKeySequence(Qt::CTRL | Qt::Key_F), &SonderaWindow::Find);
    findNext_ =
        add(QStringLiteral("Find Next"), QKeySequence(Qt::Key_F3), &SonderaWindow::FindNext);
    hwndDisplay_->setContextMenuPolicy(Qt::ActionsContextMenu);

    findBox_ = new QLineEdit(this);
    findBox_->setPlaceholderText(QStringLiteral("Find"));
    findBox_->setToolTip(QStringLiteral("Enter or F3: the next sound whose name or number holds "
                                        "this; Escape closes"));
    const QRect list = hwndDisplay_->geometry();
    const int height = std::min(findBox_->sizeHint().height(), 2 * cy_ - 2);
    findBox_->setGeometry(list.x(), list.bottom() + 1 + (2 * cy_ - height) / 2, 30 * cx_, height);
    findBox_->hide();
    findBox_->installEventFilter(this);
    connect(findBox_, &QLineEdit::returnPressed, this, [this] { FindNext(); });

    hwndDisplay_->viewport()->installEventFilter(this); // the rows' tips
    setAcceptDrops(true);
}

void SonderaWindow::Find() {
    if (!editor_->controls().find) return;
    findBox_->show();
    findBox_->raise();
    findBox_->setFocus();
    findBox_->selectAll();
}

// Rows are only selected, never hidden or moved; from the selected one on, round to the start.
// With the box closed, the text it had is found again.
void SonderaWindow::FindNext() {
    if (!editor_->controls().find) return;
    if (findBox_->text().trimmed().isEmpty()) { // nothing to find yet: ask for it
        Find();
        return;
    }
    QStringList rows;
    const SoundModel& sounds = editor_->sounds();
    for (int k = 0; k < sounds.rowCount(); ++k)
        rows << sounds.rowText(k);
    const int row = findRow(rows, currentRow(), findBox_->text());
    if (row < 0) {
        QApplication::beep();
        return;
    }
    setCurrentRow(row);
    hwndDisplay_->scrollTo(hwndDisplay_->model()->index(row, 0));
}

// A row's tip: what the model knows of its sound, shown again when the loudness comes.
void SonderaWindow::showTip(int row) {
    const QModelIndex index = hwndDisplay_->model()->index(row, 0);
    const QString tip = index.isValid() ? editor_->sounds().tip(row) : QString();
    if (tip.isEmpty()) {
        tipRow_ = -1;
        QToolTip::hideText();
        return;
    }
    const QRect rect = hwndDisplay_->visualRect(index);
    if (tipRow_ == row && !QToolTip::isVisible()) {
        tipRow_ = -1; // the tip went meanwhile; the loudness waits for the next
        return;
    }
    tipRow_ = row;
    QToolTip::showText(hwndDisplay_->viewport()->mapToGlobal(rect.center()), tip,
                       hwndDisplay_->viewport(), rect);
}

bool SonderaWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == findBox_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        findBox_->hide();
        hwndDisplay_->setFocus();
        return true;
    }
    if (watched == hwndDisplay_->viewport() && event->type() == QEvent::ToolTip) {
        tipRow_ = -1;
        showTip(hwndDisplay_->indexAt(static_cast<QHelpEvent*>(event)->pos()).row());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

SonderaWindow::Drop SonderaWindow::dropAt(const QMimeData* data, QPoint pos) const {
    Drop drop;
    if (!data || !data->hasUrls() || data->urls().size() != 1) return drop;
    const QUrl url = data->urls().front();
    if (!url.isLocalFile()) return drop;
    drop.path = url.toLocalFile();
    const QPoint at = hwndDisplay_->viewport()->mapFrom(this, pos);
    if (hwndDisplay_->viewport()->rect().contains(at)) drop.row = hwndDisplay_->indexAt(at).row();
    drop.action = Document::dropAction(drop.path, drop.row >= 0);
    // Locked as the commands they stand for are.
    const Editor::Controls c = editor_->controls();
    if ((drop.action == Document::DropAction::Sound && !c.replace) || !c.batch)
        drop.action = Document::DropAction::None;
    return drop;
}

// A drag is taken in when it could be dropped somewhere in the window (a file on some row), so
// that it is followed as it moves; where it may be dropped is told as it moves.
void SonderaWindow::dragEnterEvent(QDragEnterEvent* event) {
    const Drop drop = dropAt(event->mimeData(), event->position().toPoint());
    if (!drop.path.isEmpty() && editor_->controls().batch &&
        Document::dropAction(drop.path, true) != Document::DropAction::None)
        event->acceptProposedAction();
}

void SonderaWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (dropAt(event->mimeData(), event->position().toPoint()).action != Document::DropAction::None)
        event->acceptProposedAction();
    else
        event->ignore();
}

// The command runs once the drop has ended: its dialogs must not run inside the drag.
void SonderaWindow::dropEvent(QDropEvent* event) {
    const Drop drop = dropAt(event->mimeData(), event->position().toPoint());
    if (drop.action == Document::DropAction::None) return;
    event->acceptProposedAction();
    QTimer::singleShot(0, this, [this, drop] {
        switch (drop.action) {
        case Document::DropAction::Folder:
            editor_->batch().ReplaceFromFolder(drop.path);
            break;
        case Document::DropAction::ModPack:
            editor_->batch().ApplyModPack(drop.path);
            break;
        case Document::DropAction::Sound:
            setCurrentRow(drop.row);
            ReplaceWith(drop.path);
            break;
        case Document::DropAction::None:
            break;
        }
    });
}
