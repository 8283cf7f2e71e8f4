// Long work of the editor as jobs, in the manner of KDE's KJob: a job owns its inputs (copies, or
// shared and immutable) and its results, runs on a worker thread of its own touching nothing
// else, and reports its progress and its end by its own signals on the GUI thread, so the event
// loop goes on meanwhile and the windows stay alive (a rewrite of a large archive takes seconds).
// Whoever starts a job holds it by its own type and reads its results from it: nothing sorts jobs
// by type. A job that can stop safely (a rewrite before its rename) can be cancelled.
#pragma once

#include "EditHistory.h"
#include "LoadReplace.h"
#include "Lock.h"
#include "Record.h"
#include "Rewrite.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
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

// What a cancelled job ends with as its error: it stopped where that was safe, and what it works
// on is as it was before.
struct JobCancelled {};

// On the worker: the writers' lock on `archive`, waited for as long as the command line waits by
// default, the status saying so meanwhile, and `check` asked at every pause of the wait (it throws
// to end the wait). The archive locked must be the one the window read (`loaded`), else
// ArchiveChanged: a job never writes over what another program wrote.
sfx::ArchiveLock lockToWrite(const std::string& archive,
                             const std::optional<sfx::FileIdentity>& loaded,
                             const JobProgress& progress, const std::function<void()>& check = {});

class Job : public QObject {
    Q_OBJECT

  public:
    Job();
    ~Job() override; // waits for the worker
    // Runs the job on its worker thread; once.
    void start();
    // Asks a cancellable job to stop; it ends soon after with JobCancelled as its error, unless it
    // has gone past the point where it can stop (then it ends as if never asked).
    void cancel() { cancel_ = true; }
    virtual bool cancellable() const { return false; }
    // Waits for the worker to be done with the job, whose end is then not reported: before a job
    // that still runs is deleted (its own part must outlive its run()).
    void wait();
    // What the job threw, if anything; its results are then not set.
    std::exception_ptr error() const { return error_; }
    bool cancelled() const;

  signals:
    // Every step of the status is reported; within a step, texts that differ only in their dots
    // are merged while one is still queued, so a fast job does not flood the event loop.
    void progress(const QString& text, quint64 done, quint64 total);
    // The job has ended (its `error` says how), after its last progress; a receiver may start
    // another job.
    void finished();

  protected:
    // On the worker thread; what it throws is kept as error().
    virtual void run(const JobProgress& progress) = 0;
    // Throws JobCancelled when the job has been asked to stop: for run() at points where
    // stopping leaves everything as it was.
    void checkCancelled() const;

  private:
    class Relay;
    void ended();

    std::exception_ptr error_;
    std::atomic<bool> cancel_{false};
    std::unique_ptr<Relay> relay_;
    std::thread worker_;
};

// Rewrites sound `number` of `archive`: with a replacement (keeping what it takes away for Undo,
// in `slot`), or with the entries and bytes that Undo puts back (one sound, or every sound of a
// batch in one rewrite). Cancellable until its rename: the new archive goes, the old one stays.
class RewriteJob : public Job {
    Q_OBJECT

  public:
    struct Replace {
        LoadedSound replacement;
        QString name;           // the sound's name, for the step
        EditHistory::Slot slot; // where the step's large bytes go
    };
    // `loaded`: the archive as the window read it (or last wrote it).
    RewriteJob(std::string archive, std::optional<sfx::FileIdentity> loaded, std::uint32_t number,
               Replace replace);
    // Puts back the sounds of an Undo step, which the job shares with the history (a step is
    // never changed once kept), so forgetting the history meanwhile takes nothing from it.
    RewriteJob(std::string archive, std::optional<sfx::FileIdentity> loaded,
               std::shared_ptr<const EditHistory::Step> restore);

    bool cancellable() const override { return true; }
    const std::string& archive() const { return archive_; }
    std::uint32_t number() const { return number_; }
    bool restores() const { return restore_ != nullptr; }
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
    std::shared_ptr<const EditHistory::Step> restore_;
    std::vector<sfx::RECORD> written_;
    std::optional<EditHistory::Step> step_;
    QString notKept_;
};

// Decodes and converts the chosen file to the entry's format; with `match`, as loud as the sound
// it replaces.
class ConvertJob : public Job {
    Q_OBJECT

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
    std::optional<LoadedSound>& result() { return result_; }
    // What the user should hear of a conversion that went through (a file that ended early).
    const QStringList& warnings() const { return warnings_; }
    // With `match`: the gain given, as the dialog's status line tells it ("Louder by 7.5 dB to
    // match sound 3").
    const QString& gain() const { return gain_; }
    // Why it failed, as loading a wave says it (no memory: "Not enough memory for data chunk").
    QString errorText() const;

  protected:
    void run(const JobProgress& progress) override;

  private:
    std::string path_;
    sfx::WaveFormat target_;
    std::optional<MatchTo> match_;
    std::optional<LoadedSound> result_;
    QStringList warnings_;
    QString gain_;
};

// Save Sound As: sound `number` of `archive` written as a wave file `out`, replaced in one step.
class ExtractJob : public Job {
    Q_OBJECT

  public:
    ExtractJob(std::string archive, std::uint32_t number, std::string out)
        : archive_(std::move(archive)), number_(number), out_(std::move(out)) {}

  protected:
    void run(const JobProgress& progress) override;

  private:
    std::string archive_;
    std::uint32_t number_;
    std::string out_;
};
