// Long work of the editor as jobs: a job holds its inputs and its results by value and runs on a
// worker thread, touching nothing else; the JobRunner runs one at a time, carries its progress to
// the GUI thread and says when it has finished, so the event loop goes on meanwhile and the
// windows stay alive (a rewrite of a large archive takes seconds).
#pragma once

#include "EditHistory.h"
#include "Lock.h"
#include "Record.h"
#include "Replacement.h"
#include "Rewrite.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// A job's progress in thousandths, for a bar of range 0..1000; a job with nothing to do is done.
inline int permille(std::uint64_t done, std::uint64_t total) {
    return total == 0 ? 1000 : int((done < total ? done : total) * 1000 / total);
}

// What a job reports as it goes: a status text (empty for none) and the work done of the total.
using JobProgress =
    std::function<void(const std::string& text, std::uint64_t done, std::uint64_t total)>;

// On the worker: the writers' lock on `archive`, waited for as long as the command line waits by
// default, the status saying so meanwhile. The archive locked must be the one the window read
// (`loaded`), else ArchiveChanged: a job never writes over what another program wrote.
sfx::ArchiveLock lockToWrite(const std::string& archive,
                             const std::optional<sfx::FileIdentity>& loaded,
                             const JobProgress& progress);

class Job {
  public:
    virtual ~Job() = default;
    // On the worker thread; what it throws is kept as error().
    void execute(const JobProgress& progress);
    // What the job threw, if anything; its results are then not set.
    std::exception_ptr error() const { return error_; }

  protected:
    virtual void run(const JobProgress& progress) = 0;

  private:
    std::exception_ptr error_;
};

// Rewrites sound `number` of `archive`: with a replacement (keeping what it takes away for Undo,
// in `slot`), or with the entries and bytes that Undo puts back (one sound, or every sound of a
// batch in one rewrite).
class RewriteJob : public Job {
  public:
    struct Replace {
        Replacement replacement;
        QString name;           // the sound's name, for the step
        EditHistory::Slot slot; // where the step's large bytes go
    };
    struct Restore {
        // Entries as they were, whole; their bytes are kept alive by the history until the job
        // has finished.
        std::vector<sfx::Replacement> sounds;
    };
    // `loaded`: the archive as the window read it (or last wrote it).
    RewriteJob(std::string archive, std::optional<sfx::FileIdentity> loaded, std::uint32_t number,
               Replace replace);
    // `number` is the first of the sounds put back.
    RewriteJob(std::string archive, std::optional<sfx::FileIdentity> loaded, Restore restore);

    const std::string& archive() const { return archive_; }
    std::uint32_t number() const { return number_; }
    bool restores() const { return restore_.has_value(); }
    // The archive's directory as written.
    std::vector<sfx::RECORD>& written() { return written_; }
    // What Undo needs to put the replaced sound back, when it could be kept; else why not.
    std::optional<EditHistory::Step>& step() { return step_; }
    const QString& notKept() const { return notKept_; }

  protected:
    void run(const JobProgress& progress) override;

  private:
    std::string archive_;
    std::optional<sfx::FileIdentity> loaded_;
    std::uint32_t number_;
    std::optional<Replace> replace_;
    std::optional<Restore> restore_;
    std::vector<sfx::RECORD> written_;
    std::optional<EditHistory::Step> step_;
    QString notKept_;
};

// Decodes and converts the chosen file to the entry's format; with `match`, as loud as the sound
// it replaces.
class ConvertJob : public Job {
  public:
    // The sound whose loudness a conversion matches: sound `number` of `archive`, of entry `entry`.
    struct MatchTo {
        std::string archive;
        sfx::RECORD entry;
        std::uint32_t number = 0;
    };
    ConvertJob(std::string path, const sfx::WaveFormat& target,
               std::optional<MatchTo> match = std::nullopt)
        : path_(std::move(path)), target_(target), match_(std::move(match)) {}
    std::optional<Replacement>& result() { return result_; }
    // What the user should hear of a conversion that went through (a file that ended early).
    const QStringList& warnings() const { return warnings_; }
    // With `match`: the gain given, as the dialog's status line tells it ("Louder by 7.5 dB to
    // match sound 3").
    const QString& gain() const { return gain_; }

  protected:
    void run(const JobProgress& progress) override;

  private:
    std::string path_;
    sfx::WaveFormat target_;
    std::optional<MatchTo> match_;
    std::optional<Replacement> result_;
    QStringList warnings_;
    QString gain_;
};

class JobRunner : public QObject {
    Q_OBJECT

  public:
    explicit JobRunner(QObject* parent = nullptr);
    ~JobRunner() override; // waits for a running job
    bool busy() const { return job_ != nullptr; }
    // Starts `job` on a worker thread; one at a time (false, and nothing starts, while busy).
    bool start(std::unique_ptr<Job> job);

  signals:
    // Every step of the status is shown; within a step, texts that differ only in their dots are
    // merged while one is still queued, so a fast job does not flood the event loop.
    void progress(const QString& text, quint64 done, quint64 total);
    // The job has ended (its `error` says how); it is deleted once the receivers return, and a
    // new job may be started from them.
    void finished(Job* job);

  private:
    class Relay;
    void ended();

    std::unique_ptr<Job> job_;
    std::unique_ptr<Relay> relay_;
    std::thread worker_;
};
