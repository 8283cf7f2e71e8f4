#include "UndoFlow.h"

namespace {

// What Undo's question names: "sound 3 (door)", or a batch as it was named when written.
QString undoText(const EditHistory::Step& step) {
    if (!step.batch.isEmpty() || step.sounds.size() != 1) return step.batch;
    const EditHistory::Sound& sound = step.sounds.front();
    const QString named =
        sound.name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(sound.name);
    return QStringLiteral("sound %1%2").arg(sound.number).arg(named);
}

} // namespace

UndoFlow::UndoFlow(Document& document, QObject* parent) : QObject(parent), doc_(document) {
    connect(&doc_, &Document::broke, this, [this] {
        if (state_ == State::Confirming) state_ = State::Idle;
    });
}

void UndoFlow::Undo() {
    doc_.guard([&] {
        if (state_ != State::Idle || doc_.busy()) return; // its button is locked meanwhile
        const EditHistory& history = doc_.history();
        if (history.empty() || !doc_.session().bValidFile() ||
            history.archive() != doc_.session().path()) {
            doc_.prompts().message(QStringLiteral("Nothing to undo"));
            return;
        }
        if (const DiskState state = history.onDisk(); state != DiskState::Unchanged) {
            const QString name = doc_.archiveText(history.archive());
            doc_.forgetHistory();
            emit doc_.changed();
            doc_.prompts().message(
                (state == DiskState::Deleted
                     ? QStringLiteral("%1 has been deleted since this window wrote it, so nothing "
                                      "was undone; its undo history is forgotten.")
                     : QStringLiteral("%1 has changed on disk since this window wrote it, so "
                                      "nothing was undone; its undo history is forgotten."))
                    .arg(name));
            return;
        }
        state_ = State::Confirming;
        doc_.prompts().question(
            QStringLiteral("Undo the replacement of %1?").arg(undoText(*history.newest())),
            [this](bool yes) {
                doc_.guard([&] {
                    state_ = State::Idle;
                    if (yes) confirmed();
                });
            });
    });
}

void UndoFlow::confirmed() {
    // The history may have gone while the question was up (another archive opened).
    const EditHistory& history = doc_.history();
    if (doc_.busy() || history.empty() || history.archive() != doc_.session().path()) return;
    // A preview that CANCEL let play on would end during the rewrite and unlock Undo.
    doc_.playback().stopNow();
    // The job shares the step: the history may forget it meanwhile, the job keeps its bytes.
    auto* job = new RewriteJob(history.archive(), history.identity(), history.newest());
    connect(job, &Job::progress, this, &UndoFlow::progress);
    state_ = State::Undoing;
    doc_.run(job, [this, job] { undone(*job); });
    emit progress(QStringLiteral("Undoing the replacement..."), 0, 1);
}

// The state after the rewrite is committed first, then the progress goes, then the messages.
void UndoFlow::undone(RewriteJob& job) {
    state_ = State::Idle;
    if (!job.error()) {
        doc_.wrote(job.archive(), std::move(job.written()));
        doc_.dropNewestStep();
    }
    emit ended();
    emit doc_.changed();
    if (job.error()) doc_.writeFailed(job.error());
}
