// Undo, marks on replaced rows, Save Sound As, and rewrites that keep the window alive.
#include "Background.h"
#include "Error.h"
#include "Player.h"
#include "ReplaceBox.h"
#include "Sfx.h"
#include "sondera.h"

#include <QCloseEvent>
#include <QDir>
#include <QFont>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <functional>
#include <mutex>
#include <new>

namespace {

// A sound's name made fit for a file name: characters no file name may hold become '_', and
// trailing dots and blanks go (Windows drops them). An empty result gives the unpacked name.
QString waveFileName(const QString& name, int l) {
    QString base;
    for (const QChar c : name)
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

// Carries a rewrite's status from the worker to this thread. Every step is shown; the dots within
// a step as fast as this thread takes them (one waits while the one before is still queued), and
// the last text once the job has ended. A fast rewrite so posts a few texts rather than one a
// chunk, and the event loop stays free for the rest of the program.
class StatusRelay {
  public:
    using Show = SonderaWindow::StatusShow;
    StatusRelay(QObject* context, const Show& show) : context_(context), show_(show) {}

    // On the worker.
    void operator()(const std::string& text, std::uint64_t done, std::uint64_t total) {
        const std::lock_guard lock(mutex_);
        last_ = {QString::fromStdString(text), done, total};
        QString step = last_.text;
        while (step.endsWith(u'.'))
            step.chop(1);
        if (queued_ && step == step_) {
            lastShown_ = false;
            return;
        }
        step_ = step;
        queued_ = true;
        lastShown_ = true;
        // Delivered before runInBackground returns, so `this` and `show_` are still there.
        post(context_, [this, s = last_] {
            show_(s.text, s.done, s.total);
            const std::lock_guard relock(mutex_);
            queued_ = false;
        });
    }

    // On this thread, once the job has ended: the text a skipped dot left unshown.
    void finish() {
        if (!lastShown_) show_(last_.text, last_.done, last_.total);
    }

  private:
    struct Status {
        QString text;
        std::uint64_t done = 0, total = 0;
    };
    QObject* context_;
    const Show& show_;
    std::mutex mutex_;
    Status last_;
    QString step_;
    bool queued_ = false;
    bool lastShown_ = true;
};

} // namespace

QString SonderaWindow::soundName(int l) const {
    if (l < 0 || std::size_t(l) >= names.size()) return {};
    return QString::fromStdString(names[std::size_t(l)]);
}

void SonderaWindow::writeArchive(
    const StatusShow& show, const std::function<sfx::Directory(const sfx::RewriteStatus&)>& job) {
    std::vector<QWidget*> controls{hwndList,    hwndDir,  hwndDisplay, hwndPlayAll,
                                   hwndReplace, hwndStop, hwndUndo};
    if (replaceBox)
        for (QWidget* item : replaceBox->commandItems())
            controls.push_back(item);
    // A preview that CANCEL let play on would end during the rewrite and unlock the buttons
    // behind it; it gives way, as it does to the next sound.
    player->stopCurrent();
    StatusRelay relay(this, show);
    sfx::Directory written;
    runLocked(controls, writing, [&] { written = job(std::ref(relay)); });
    relay.finish();
    history.wrote(ofsPath);
    written.records.resize(std::min<std::size_t>(numwavs, written.records.size()));
    records = std::move(written.records);
}

void SonderaWindow::markRows() {
    for (int k = 0; k < hwndDisplay->count(); ++k) {
        QListWidgetItem* row = hwndDisplay->item(k);
        const bool replaced =
            !history.empty() && history.replaced(std::uint32_t(SoundNumber(row->text())));
        // A freshly filled list has no marks: only rows whose mark changes are touched.
        if (row->font().bold() == replaced) continue;
        QFont font = hwndDisplay->font();
        font.setBold(replaced);
        font.setItalic(replaced);
        row->setFont(font);
        row->setToolTip(replaced ? QStringLiteral("Replaced in this window; Undo puts it back")
                                 : QString());
    }
}

void SonderaWindow::Undo() {
    if (history.empty()) {
        prompts().message(QStringLiteral("Nothing to undo"));
        return;
    }
    if (!history.unchangedOnDisk()) {
        prompts().message(QStringLiteral("%1 has changed on disk since this window wrote it, so "
                                         "nothing was undone; its undo history is forgotten.")
                              .arg(QDir::toNativeSeparators(history.archive())));
        history.forget();
        markRows();
        return;
    }
    const UndoHistory::Step& step = history.newest();
    const QString named = step.name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(step.name);
    if (!prompts().question(
            QStringLiteral("Undo the replacement of sound %1%2?").arg(step.number).arg(named)))
        return;
    // Shown only when the rewrite takes long enough to need it.
    QProgressDialog progress(QStringLiteral("Undoing the replacement..."), QString(), 0, 1000,
                             this);
    progress.setWindowTitle(szAppName);
    progress.setMinimumDuration(500);
    const StatusShow show = [&progress](const QString& text, std::uint64_t done,
                                        std::uint64_t total) {
        progress.setLabelText(text);
        progress.setValue(permille(done, total));
    };
    const std::string path = history.archive().toStdString();
    try {
        writeArchive(show, [&](const sfx::RewriteStatus& status) {
            return sfx::RewriteArchive(path, step.number, step.entry, step.bytes(), status);
        });
        history.dropNewest();
    } catch (const std::bad_alloc&) {
        prompts().message(QStringLiteral("Not enough memory available"));
    } catch (const sfx::Error& e) {
        prompts().message(QString::fromStdString(e.what())); // the archive is as it was
    }
    markRows();
}

void SonderaWindow::SaveSoundAs() {
    if (!bValidFile) {
        prompts().message(QStringLiteral("No sfx file open"));
        return;
    }
    const QList<QListWidgetItem*> selected = hwndDisplay->selectedItems();
    if (selected.isEmpty()) {
        prompts().message(QStringLiteral("No sound selected"));
        return;
    }
    const int l = SoundNumber(selected.front()->text());
    const QString chosen =
        prompts().saveFile(QDir::current().absoluteFilePath(waveFileName(soundName(l), l)),
                           {kWaveFileFilter}, QStringLiteral("wav"));
    if (chosen.isEmpty()) return;
    try {
        sfx::ExtractSound(ofsPath.toStdString(), std::uint32_t(l), chosen.toStdString());
    } catch (const sfx::Error& e) {
        prompts().message(QString::fromStdString(e.what()));
    }
}

void SonderaWindow::closeEvent(QCloseEvent* event) {
    if (writing || converting) {
        event->ignore();
        askToWait();
        return;
    }
    QWidget::closeEvent(event);
}

void SonderaWindow::askToWait() {
    prompts().message(converting ? QStringLiteral("Please wait until the sound is converted.")
                                 : QStringLiteral("Please wait until the archive is written."));
}
