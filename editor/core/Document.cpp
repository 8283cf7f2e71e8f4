#include "Document.h"

#include "Error.h"
#include "File.h"
#ifdef SFX_HAVE_MODS
#include "Journal.h"
#endif

#include <new>
#include <set>
#include <utility>

Document::Document(sondera::Prompts& prompts, AudioOutput& output, std::string folder,
                   QObject* parent)
    : QObject(parent), prompts_(prompts), output_(output), playback_(session_, output) {
    std::string value;
    if (const auto e = sfx::TextEncoding::from_environment(&value))
        encoding_ = *e;
    else
        badEncoding_ =
            QStringLiteral("%1=%2 names no code page Sondera knows (%3); names are read as UTF-8, "
                           "else as windows-1252.")
                .arg(QString::fromLatin1(sfx::kIndexEncodingVariable),
                     QString::fromStdString(value),
                     QString::fromStdString(sfx::TextEncoding::known()));
    connect(&playback_, &PlaybackController::stateChanged, this, &Document::changed);
    connect(&playback_, &PlaybackController::failed, this,
            [this](const QString& message) { guard([&] { prompts_.message(message); }); });
    connect(&playback_, &PlaybackController::archiveChanged, this,
            [this] { guard([&] { archiveStillLoaded(); }); });
    setFolder(std::move(folder));
}

Document::~Document() {
    // The flows and the window that follow the document are going or gone: nothing is told.
    blockSignals(true);
    playback_.blockSignals(true);
    playback_.stopNow();
    if (job_) {
        // The window asked before it closed; a job still running is told to stop and waited for.
        job_->cancel();
        job_->wait();
        delete job_;
    }
}

void Document::setFolder(std::string folder) {
    folder_ = std::move(folder);
    folderText_ = shownPath(folder_);
#ifdef SFX_HAVE_MODS
    // A change of this folder's mods that a kill or a power loss cut short is completed or rolled
    // back before anything here is listed, read or written; the window says which.
    const std::string said = sfx::recover_folder_notice(folder_);
    if (!said.empty()) prompts_.message(QString::fromStdString(said));
#endif
    FillLists();
}

void Document::setFolderText(QString text) {
    folderText_ = std::move(text);
    emit changed();
}

void Document::FillLists() {
    archiveRows_ = dirlist::archiveRows(folder_);
    folderRows_ = dirlist::folderRows(folder_);
    emit listsChanged();
}

void Document::load(const std::string& folder, const std::string& szFile) {
    if (!badEncoding_.isEmpty()) prompts_.message(std::exchange(badEncoding_, QString()));
    const auto loaded = std::make_shared<ArchiveSession::Loaded>(
        ArchiveSession::Loadsfx(folder, szFile, encoding_));
    const QStringList messages = loaded->messages;
    const auto show = [this, loaded] {
        if (loaded->session) {
            if (loaded->session->path() != history_.archive()) history_.forget();
            session_ = std::move(*loaded->session);
        } else {
            session_ = ArchiveSession();
        }
        sounds_.reset(session_.rows(), session_.records());
        sounds_.setMeasurable(session_.path(), session_.identity());
        markRows();
        emit changed();
    };
    if (messages.isEmpty()) {
        show();
        return;
    }
    // The last message's answer shows the archive; the ones before are shown first.
    for (qsizetype k = 0; k + 1 < messages.size(); ++k)
        prompts_.message(messages.at(k));
    prompts_.message(messages.back(), [this, show] { guard(show); });
}

void Document::close() {
    session_.close();
    sounds_.setMeasurable({}, std::nullopt);
    emit changed();
}

bool Document::archiveStillLoaded() {
    const DiskState state = session_.onDisk();
    if (state == DiskState::Unchanged) return true;
    reloadChanged(state);
    return false;
}

bool Document::mayActOn(const std::optional<int>& l) {
    if (!session_.bValidFile()) {
        prompts_.message(QStringLiteral("No sfx file open"));
        return false;
    }
    if (!l) {
        prompts_.message(QStringLiteral("No sound selected"));
        return false;
    }
    return archiveStillLoaded();
}

// Says that the archive is no longer the one loaded, and loads it again.
void Document::reloadChanged(DiskState state) {
    playback_.endPlayAll();
    const QString name = archiveText(session_.path());
    prompts_.message(state == DiskState::Deleted
                         ? QStringLiteral("%1 is no longer there, so nothing was done.").arg(name)
                         : QStringLiteral("%1 has changed on disk since it was loaded, so nothing "
                                          "was done; it is loaded again.")
                               .arg(name));
    load(sfx::parent_folder(session_.path()), session_.szFile());
}

// One that found the archive changed by another program (when it took the lock, or at its
// rename) wrote nothing, and the archive is loaded again as for a change found before acting;
// the steps of the Undo history that no longer match the archive are forgotten. Anything else
// (the lock held elsewhere past the wait among it) is said as it stands, and nothing has changed.
void Document::writeFailed(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const sfx::ArchiveChanged&) {
        forgetStaleHistory();
        const DiskState state = session_.onDisk();
        reloadChanged(state == DiskState::Unchanged ? DiskState::Changed : state);
        return;
    } catch (const JobCancelled&) {
        return; // asked for: the archive is as it was
    } catch (...) {
    }
    prompts_.message(errorText(error));
}

void Document::forgetStaleHistory() {
    if (history_.empty() || history_.onDisk() == DiskState::Unchanged) return;
    const QString name = archiveText(history_.archive());
    history_.forget();
    markRows();
    prompts_.message(QStringLiteral("%1 has changed on disk since this window wrote it, so the "
                                    "replaces before this one can no longer be undone.")
                         .arg(name));
}

void Document::wrote(const std::string& archive, std::vector<sfx::RECORD> written) {
    if (archive == session_.path()) {
        session_.rewritten(std::move(written));
        sounds_.setRecords(session_.records());
    }
    history_.wrote(archive);
}

void Document::pushStep(EditHistory::Step step) {
    history_.push(std::move(step));
    markRows();
}

void Document::dropNewestStep() {
    history_.dropNewest();
    markRows();
}

void Document::forgetHistory() {
    history_.forget();
    markRows();
}

bool Document::marked(int l) const {
    return session_.bValidFile() && history_.archive() == session_.path() && !history_.empty() &&
           history_.replaced(std::uint32_t(l));
}

// The sounds' marks follow the history.
void Document::markRows() {
    std::set<std::uint32_t> replaced;
    for (int row = 0; row < sounds_.rowCount(); ++row)
        if (marked(sounds_.number(row))) replaced.insert(std::uint32_t(sounds_.number(row)));
    sounds_.setReplaced(replaced);
}

bool Document::run(Job* job, std::function<void()> ended) {
    if (job_) {
        delete job;
        return false;
    }
    job_ = job;
    job->setParent(this);
    // Loudness is not measured under a job that writes.
    sounds_.setMeasurable({}, std::nullopt);
    connect(job, &Job::finished, this, [this, job, ended = std::move(ended)] {
        job_ = nullptr;
        if (session_.bValidFile()) sounds_.setMeasurable(session_.path(), session_.identity());
        guard(ended);
        job->deleteLater();
        emit changed();
    });
    job->start();
    emit changed();
    return true;
}

void Document::cancelJob() {
    if (job_ && job_->cancellable()) job_->cancel();
}

void Document::guard(const std::function<void()>& command) {
    try {
        command();
        return;
    } catch (...) {
        report(errorText(std::current_exception()));
    }
    // Nothing may be left half-way: flows that do not wait for a job end as jobs do, and a sound
    // that is not playing leaves no playing state behind.
    emit broke();
    if (!output_.busy()) playback_.stopNow();
    emit changed();
}

void Document::report(const QString& text) {
    try {
        prompts_.message(text);
    } catch (...) {
        // Nothing more can be told; the state is made consistent all the same.
    }
}

QString Document::errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Not enough memory available");
    } catch (const sfx::Error& e) {
        return QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        return QStringLiteral("Unexpected error: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return QStringLiteral("Unexpected error");
    }
}
