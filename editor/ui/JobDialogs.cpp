#include "JobDialogs.h"

#include "ReplaceBox.h"

#include <QProgressDialog>
#include <QTimer>

JobDialogs::JobDialogs(QWidget& window, Editor& editor)
    : QObject(&window), window_(window), editor_(editor), cancelTimer_(new QTimer(this)) {
    cancelTimer_->setSingleShot(true);
    connect(cancelTimer_, &QTimer::timeout, this, &JobDialogs::offerCancel);
    connect(&editor_.undo(), &UndoFlow::progress, this, &JobDialogs::showProgress);
    connect(&editor_.undo(), &UndoFlow::ended, this, &JobDialogs::endProgress);
    connect(&editor_.batch(), &BatchFlow::progress, this, &JobDialogs::showProgress);
    connect(&editor_.batch(), &BatchFlow::ended, this, &JobDialogs::endProgress);
    connect(&editor_.replace(), &ReplaceFlow::opened, this, &JobDialogs::openReplaceBox);
}

void JobDialogs::setDelays(int convertMs, int undoMs, int cancelMs) {
    convertDelayMs_ = convertMs;
    undoDelayMs_ = undoMs;
    cancelDelayMs_ = cancelMs;
}

void JobDialogs::sync() {
    if (!editor_.writing())
        cancelTimer_->stop();
    else if (!cancelTimer_->isActive() && !(progress_ && progress_->wasCanceled()))
        cancelTimer_->start(cancelDelayMs_);
    if (replaceBox_) replaceBox_->showState(editor_.replace().view());
}

// A rewrite that takes long offers to be cancelled: the archive then stays as it was.
void JobDialogs::offerCancel() {
    if (!editor_.writing()) return;
    if (replaceBox_) replaceBox_->offerCancel();
    if (progress_ && !progress_->wasCanceled()) {
        progress_->setCancelButtonText(QStringLiteral("Cancel"));
        connect(progress_, &QProgressDialog::canceled, this,
                [this] { editor_.document().cancelJob(); });
    }
}

// The dialog is modal over the window until the flow ends the replace; it only shows the flow's
// state and hands its commands on.
void JobDialogs::openReplaceBox() {
    if (replaceBox_) return;
    // The dialog of the replace before goes now, not when it closed: whoever looked at it then
    // may still have it in hand until this turn.
    delete closedBox_;
    closedBox_ = nullptr;
    auto* box = new ReplaceBox(&window_);
    replaceBox_ = box;
    box->setProgressDelayMs(convertDelayMs_);
    ReplaceFlow* flow = &editor_.replace();
    connect(box, &ReplaceBox::playOriginal, flow, &ReplaceFlow::PlayOriginal);
    connect(box, &ReplaceBox::playNew, flow, &ReplaceFlow::PlayNew);
    connect(box, &ReplaceBox::replace, flow, &ReplaceFlow::ReplaceConfirmed);
    connect(box, &ReplaceBox::cancel, flow, &ReplaceFlow::CancelReplace);
    connect(box, &ReplaceBox::cancelWrite, flow, &ReplaceFlow::CancelWrite);
    connect(box, &ReplaceBox::convertToggled, flow, &ReplaceFlow::setConvert);
    connect(box, &ReplaceBox::matchToggled, flow, &ReplaceFlow::setMatchLoudness);
    connect(flow, &ReplaceFlow::status, box, &ReplaceBox::SetStatus);
    connect(flow, &ReplaceFlow::convertProgress, box, &ReplaceBox::SetProgress);
    connect(flow, &ReplaceFlow::convertEnded, box, &ReplaceBox::EndProgress);
    connect(flow, &ReplaceFlow::writeProgress, box, &ReplaceBox::SetWriteProgress);
    connect(flow, &ReplaceFlow::ended, box, [this, flow, box] {
        replaceBox_ = nullptr;
        closedBox_ = box;
        flow->disconnect(box);
        box->disconnect(flow);
        box->done(ReplaceBox::IDCANCEL);
    });
    const ReplaceFlow::View view = flow->view();
    box->SetStatus(view.status);
    box->showState(view);
    // Modal over the main window: the Sound View, a window of its own, stays in use beside it.
    box->setWindowModality(Qt::WindowModal);
    box->show();
}

void JobDialogs::showProgress(const QString& text, quint64 done, quint64 total) {
    if (!progress_) {
        // Shown only when the job takes long enough to need it; not modal, so that setting its
        // value never runs the event loop (the window's controls are locked meanwhile).
        progress_ = new QProgressDialog(text, QString(), 0, 1000, &window_);
        progress_->setWindowTitle(sondera::kAppName);
        progress_->setWindowModality(Qt::NonModal);
        progress_->setMinimumDuration(undoDelayMs_);
        if (undoDelayMs_ <= 0) progress_->show(); // no delay: at once, not at the next turn
        if (editor_.writing() && !cancelTimer_->isActive()) cancelTimer_->start(cancelDelayMs_);
    }
    if (!text.isEmpty()) progress_->setLabelText(text);
    progress_->setValue(permille(done, total));
}

void JobDialogs::endProgress() {
    delete progress_;
    progress_ = nullptr;
}
