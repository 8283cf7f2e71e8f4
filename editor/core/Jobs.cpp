#include "Jobs.h"

#include "Document.h"

#ifdef SFX_HAVE_CONVERT
#include "Convert.h"
#endif

#include "Sfx.h"

#include <QMetaObject>
#include <mutex>
#include <new>

sfx::ArchiveLock lockToWrite(const std::string& archive,
                             const std::optional<sfx::FileIdentity>& loaded,
                             const JobProgress& progress, const std::function<void()>& check) {
    sfx::ArchiveLock lock(
        archive, {.waiting = [&progress](const std::string& line) { progress(line, 0, 1); },
                  .pause = check});
    if (!loaded) throw sfx::ArchiveChanged(archive + " was not there when it was loaded");
    lock.expect(*loaded);
    return lock;
}

RewriteJob::RewriteJob(std::string archive, std::optional<sfx::FileIdentity> loaded,
                       std::uint32_t number, Replace replace)
    : archive_(std::move(archive)), loaded_(loaded), number_(number), replace_(std::move(replace)) {
}

RewriteJob::RewriteJob(std::string archive, std::optional<sfx::FileIdentity> loaded,
                       std::shared_ptr<const EditHistory::Step> restore)
    : archive_(std::move(archive)), loaded_(loaded),
      number_(restore->sounds.empty() ? 0 : restore->sounds[0].number),
      restore_(std::move(restore)) {}

// Every step of a rewrite before its rename is a point where it can stop: the new archive is
// not the archive yet, and goes with the exception.
void RewriteJob::run(const JobProgress& progress) {
    const sfx::RewriteStatus status = [this, &progress](const std::string& text, std::uint64_t done,
                                                        std::uint64_t total) {
        checkCancelled();
        progress(text, done, total);
    };
    sfx::ArchiveLock lock = lockToWrite(archive_, loaded_, progress, [this] { checkCancelled(); });
    checkCancelled();
    if (restore_) {
        std::vector<sfx::Replacement> sounds;
        for (const EditHistory::Sound& sound : restore_->sounds)
            sounds.push_back({sound.number, sound.entry, sound.bytes()});
        // One sound goes back at its own offset, as a replace put it there; a batch goes back in
        // one rewrite, its offsets worked out again.
        written_ = sounds.size() == 1
                       ? sfx::RewriteArchive(archive_, number_, sounds[0].entry, sounds[0].bytes,
                                             status, &lock)
                             .records
                       : sfx::RewriteArchive(archive_, sounds, status, nullptr, &lock).records;
        return;
    }
    // Undo is an extra: a sound that cannot be kept for it (no room for the scratch copy) does
    // not stop the replace.
    try {
        step_ = EditHistory::capture(archive_, number_, replace_->name, replace_->slot);
    } catch (const std::bad_alloc&) {
        notKept_ = QStringLiteral("Not enough memory available");
    } catch (const sfx::Error& e) {
        notKept_ = QString::fromStdString(e.what());
    }
    const QByteArray& samples = replace_->replacement.samples;
    written_ =
        sfx::RewriteArchive(archive_, number_, replace_->replacement.format,
                            std::span(reinterpret_cast<const std::uint8_t*>(samples.constData()),
                                      std::size_t(samples.size())),
                            status, &lock)
            .records;
}

QString ConvertJob::errorText() const {
    try {
        std::rethrow_exception(error());
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Not enough memory for data chunk");
    } catch (...) {
    }
    return Document::errorText(error());
}

void ConvertJob::run(const JobProgress& progress) {
#ifdef SFX_HAVE_CONVERT
    std::optional<sfx::Loudness> original;
    if (match_) {
        const sfx::File archive(match_->archive, sfx::File::Mode::Read);
        original = sfx::measure_sound(archive, match_->entry, match_->number);
    }
    sfx::Converted converted = sfx::convert_matched(
        path_, target_, original,
        [&progress](std::uint64_t done, std::uint64_t total) { progress({}, done, total); });
    // As a wave with an empty "data" chunk is refused, so is a conversion that made nothing.
    sfx::require_samples(converted, path_);
    for (const std::string& warning : converted.warnings)
        warnings_ << QString::fromStdString(warning);
    if (converted.match) {
        gain_ = QString::fromStdString(
            sfx::describe_match(*converted.match, "sound " + std::to_string(match_->number)));
        if (!gain_.isEmpty()) gain_[0] = gain_[0].toUpper();
    }
    result_ = LoadedSound{converted.format, bytesOf(converted.samples)};
#else
    (void)progress;
#endif
}

void ExtractJob::run(const JobProgress& progress) {
    progress({}, 0, 1);
    sfx::ExtractSound(archive_, number_, out_);
    progress({}, 1, 1);
}

void Job::checkCancelled() const {
    if (cancel_) throw JobCancelled{};
}

bool Job::cancelled() const {
    if (!error_) return false;
    try {
        std::rethrow_exception(error_);
    } catch (const JobCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Carries a job's progress from the worker to the GUI thread. Every step of the status is shown;
// the dots within a step as fast as the GUI thread takes them (one waits while the one before is
// still queued), and the last report once the job has ended.
class Job::Relay {
  public:
    explicit Relay(Job* job) : job_(job) {}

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
        // Delivered before the job's `finished`, which is posted after run() has returned.
        QMetaObject::invokeMethod(
            job_,
            [this, s = last_] {
                {
                    const std::lock_guard relock(mutex_);
                    queued_ = false;
                }
                emit job_->progress(s.text, s.done, s.total);
            },
            Qt::QueuedConnection);
    }

    // On the GUI thread, once the job has ended: the report a merged dot left unshown.
    void finish() {
        if (!lastShown_) emit job_->progress(last_.text, last_.done, last_.total);
    }

  private:
    struct Report {
        QString text;
        std::uint64_t done = 0, total = 0;
    };
    Job* job_;
    std::mutex mutex_;
    Report last_;
    QString step_;
    bool queued_ = false;
    bool lastShown_ = true;
};

Job::Job() = default;

Job::~Job() {
    if (worker_.joinable()) worker_.join();
}

void Job::start() {
    if (relay_) return;
    relay_ = std::make_unique<Relay>(this);
    worker_ = std::thread([this] {
        try {
            run(std::ref(*relay_));
        } catch (...) {
            error_ = std::current_exception();
        }
        // Posted after every progress report the job posted, so those are delivered first.
        QMetaObject::invokeMethod(
            this, [this] { ended(); }, Qt::QueuedConnection);
    });
}

void Job::wait() {
    if (worker_.joinable()) worker_.join();
}

void Job::ended() {
    if (!worker_.joinable()) return; // waited for: the end is not reported
    worker_.join();
    relay_->finish();
    emit finished();
}
