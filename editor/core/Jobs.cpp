#include "Jobs.h"

#ifdef SFX_HAVE_CONVERT
#include "Convert.h"
#endif

#include <QMetaObject>
#include <mutex>
#include <new>

void Job::execute(const JobProgress& progress) {
    try {
        run(progress);
    } catch (...) {
        error_ = std::current_exception();
    }
}

sfx::ArchiveLock lockToWrite(const std::string& archive,
                             const std::optional<sfx::FileIdentity>& loaded,
                             const JobProgress& progress) {
    sfx::ArchiveLock lock(
        archive, {.waiting = [&progress](const std::string& line) { progress(line, 0, 1); }});
    if (!loaded) throw sfx::ArchiveChanged(archive + " was not there when it was loaded");
    lock.expect(*loaded);
    return lock;
}

RewriteJob::RewriteJob(std::string archive, std::optional<sfx::FileIdentity> loaded,
                       std::uint32_t number, Replace replace)
    : archive_(std::move(archive)), loaded_(loaded), number_(number), replace_(std::move(replace)) {
}

RewriteJob::RewriteJob(std::string archive, std::optional<sfx::FileIdentity> loaded,
                       Restore restore)
    : archive_(std::move(archive)), loaded_(loaded),
      number_(restore.sounds.empty() ? 0 : restore.sounds[0].number), restore_(std::move(restore)) {
}

void RewriteJob::run(const JobProgress& progress) {
    const sfx::RewriteStatus status = progress;
    sfx::ArchiveLock lock = lockToWrite(archive_, loaded_, progress);
    if (restore_) {
        const std::vector<sfx::Replacement>& sounds = restore_->sounds;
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
    result_ = Replacement{converted.format, bytesOf(converted.samples)};
#else
    (void)progress;
#endif
}

// Carries a job's progress from the worker to the GUI thread. Every step of the status is shown;
// the dots within a step as fast as the GUI thread takes them (one waits while the one before is
// still queued), and the last report once the job has ended.
class JobRunner::Relay {
  public:
    explicit Relay(JobRunner* runner) : runner_(runner) {}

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
        // Delivered before the runner's `finished`, which is posted after the job has returned.
        QMetaObject::invokeMethod(
            runner_,
            [this, s = last_] {
                {
                    const std::lock_guard relock(mutex_);
                    queued_ = false;
                }
                emit runner_->progress(s.text, s.done, s.total);
            },
            Qt::QueuedConnection);
    }

    // On the GUI thread, once the job has ended: the report a merged dot left unshown.
    void finish() {
        if (!lastShown_) emit runner_->progress(last_.text, last_.done, last_.total);
    }

  private:
    struct Report {
        QString text;
        std::uint64_t done = 0, total = 0;
    };
    JobRunner* runner_;
    std::mutex mutex_;
    Report last_;
    QString step_;
    bool queued_ = false;
    bool lastShown_ = true;
};

JobRunner::JobRunner(QObject* parent) : QObject(parent) {}

JobRunner::~JobRunner() {
    if (worker_.joinable()) worker_.join();
}

bool JobRunner::start(std::unique_ptr<Job> job) {
    if (busy()) return false;
    job_ = std::move(job);
    relay_ = std::make_unique<Relay>(this);
    worker_ = std::thread([this, job = job_.get(), relay = relay_.get()] {
        job->execute(std::ref(*relay));
        // Posted after every progress report the job posted, so those are delivered first.
        QMetaObject::invokeMethod(
            this, [this] { ended(); }, Qt::QueuedConnection);
    });
    return true;
}

void JobRunner::ended() {
    worker_.join();
    relay_->finish();
    const std::unique_ptr<Job> job = std::move(job_);
    relay_.reset();
    emit finished(job.get());
}
