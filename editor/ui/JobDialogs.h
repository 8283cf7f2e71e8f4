// What the window shows of the flows that run beside it: the replace dialog while a replace is
// under way, the progress of Undo and of a job of many sounds, and, once a rewrite has run for a
// while, the offer to cancel it. Nothing here waits: the dialogs are opened, not run.
#pragma once

#include "Editor.h"

#include <QObject>
#include <QString>

class QProgressDialog;
class QTimer;
class QWidget;
class ReplaceBox;

class JobDialogs : public QObject {
    Q_OBJECT

  public:
    JobDialogs(QWidget& window, Editor& editor);

    // The replace dialog while it is up.
    ReplaceBox* replaceBox() const { return replaceBox_; }
    // Conversions that take longer show a progress bar in the replace dialog; an undo that takes
    // longer shows its progress; a rewrite that takes longer offers to cancel it.
    void setDelays(int convertMs, int undoMs, int cancelMs);
    // Follows the editor's state.
    void sync();

  private:
    void openReplaceBox();
    void showProgress(const QString& text, quint64 done, quint64 total);
    void endProgress();
    void offerCancel();

    QWidget& window_;
    Editor& editor_;
    ReplaceBox* replaceBox_ = nullptr;
    ReplaceBox* closedBox_ = nullptr;     // the last one, closed
    QProgressDialog* progress_ = nullptr; // an undo's, or a job's of many sounds
    QTimer* cancelTimer_ = nullptr;       // offers to cancel a rewrite that takes long
    int convertDelayMs_ = 300, undoDelayMs_ = 500, cancelDelayMs_ = 1000;
};
