// Undo, the end of a rewrite, and Save Sound As.
#include "Editor.h"
#include "Sfx.h"

#include <QDir>

namespace {

// A sound's name made fit for a file name: no leading dots or separators (the name "../escape"
// must not make a hidden file, nor one in another folder), characters no file name may hold
// become '_', and trailing dots and blanks go (Windows drops them). An empty result gives the
// unpacked name.
QString waveFileName(const QString& name, int l) {
    qsizetype from = 0;
    while (from < name.size() && QStringLiteral("./\\ ").contains(name.at(from)))
        ++from;
    QString base;
    for (const QChar c : name.mid(from))
        base +=
            (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("<>:\"/\\|?*").contains(c))
                ? QChar(u'_')
                : c;
    while (!base.isEmpty() && (base.endsWith(u'.') || base.endsWith(u' ')))
        base.chop(1);
    base = base.trimmed();
    if (base.isEmpty()) return QString::fromStdString(sfx::wave_name(std::uint32_t(l)));
    return base + QStringLiteral(".wav");
}

// What Undo's question names: "sound 3 (door)", or a batch as it was named when written.
QString undoText(const EditHistory::Step& step) {
    if (!step.batch.isEmpty() || step.sounds.size() != 1) return step.batch;
    const EditHistory::Sound& sound = step.sounds.front();
    const QString named =
        sound.name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(sound.name);
    return QStringLiteral("sound %1%2").arg(sound.number).arg(named);
}

} // namespace

void Editor::Undo() {
    guard([&] {
        if (locked()) return; // its button is locked meanwhile
        if (history_.empty() || !session_.bValidFile() || history_.archive() != session_.path()) {
            prompts_.message(QStringLiteral("Nothing to undo"));
            return;
        }
        if (const DiskState state = history_.onDisk(); state != DiskState::Unchanged) {
            const QString name = archiveText(history_.archive());
            history_.forget();
            emit changed();
            prompts_.message(
                (state == DiskState::Deleted
                     ? QStringLiteral("%1 has been deleted since this window wrote it, so nothing "
                                      "was undone; its undo history is forgotten.")
                     : QStringLiteral("%1 has changed on disk since this window wrote it, so "
                                      "nothing was undone; its undo history is forgotten."))
                    .arg(name));
            return;
        }
        const EditHistory::Step& step = history_.newest();
        if (!prompts_.question(QStringLiteral("Undo the replacement of %1?").arg(undoText(step))))
            return;
        // A preview that CANCEL let play on would end during the rewrite and unlock Undo.
        playback_.stopNow();
        writing_ = true;
        // The step's bytes stay in the history, untouched, until the job has ended.
        RewriteJob::Restore restore;
        for (const EditHistory::Sound& sound : step.sounds)
            restore.sounds.push_back({sound.number, sound.entry, sound.bytes()});
        runner_.start(std::make_unique<RewriteJob>(history_.archive(), history_.identity(),
                                                   std::move(restore)));
        emit undoProgress(QStringLiteral("Undoing the replacement..."), 0, 1);
        emit changed();
    });
}

// The state after a rewrite is committed first, then the progress goes, then the messages.
void Editor::rewriteFinished(RewriteJob& job) {
    writing_ = false;
    const bool undo = job.restores();
    QString message;
    if (!job.error()) {
        if (job.archive() == session_.path()) session_.rewritten(std::move(job.written()));
        loudness_.clear();
        history_.wrote(job.archive());
        if (undo) {
            history_.dropNewest();
        } else if (job.step()) {
            history_.push(std::move(*job.step()));
        } else {
            // Older steps cannot be undone past one that was not kept.
            history_.forget();
            message = QStringLiteral("Sound %1 was replaced, but the replacement cannot be "
                                     "undone: %2")
                          .arg(job.number())
                          .arg(job.notKept());
        }
    }
    if (undo)
        emit undoEnded();
    else if (!job.error())
        emit writeProgress(1, 1); // the steps show before their bytes are written
    emit changed();
    // The core leaves the archive as it was on an error; so are `records`.
    if (job.error()) writeFailed(job.error());
    if (!message.isEmpty()) prompts_.message(message);
    if (!undo) endReplace();
}

void Editor::SaveSoundAs(const std::optional<QString>& row) {
    guard([&] {
        const auto sound = soundToActOn(row);
        if (!sound) return;
        const int l = *sound;
        const QString chosen = prompts_.saveFile(
            QDir::current().absoluteFilePath(waveFileName(session_.soundName(l), l)),
            {kWaveFileFilter}, QStringLiteral("wav"));
        if (chosen.isEmpty()) return;
        sfx::ExtractSound(session_.path(), std::uint32_t(l), chosen.toStdString());
    });
}
