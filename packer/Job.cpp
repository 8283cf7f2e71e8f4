/*
 * Runs the given work on its own thread: Start launches Run, which publishes progress through
 * atomics and emits Finished last, whether the work returned or threw.
 */
#include "Job.h"

#include <exception>

TJob::TJob(Work work, QObject* parent) : QObject(parent), work_(std::move(work)) {}

TJob::~TJob() {
    if (thread_.joinable()) thread_.join();
}

void TJob::Start() {
    thread_ = std::thread([this] { Run(); });
}

void TJob::Run() {
    const sfx::Progress progress = [this](std::uint64_t done, std::uint64_t total) {
        total_ = total;
        done_ = done;
    };
    sfx::LockWait wait;
    wait.waiting = [this](const std::string& line) {
        emit Waiting(QString::fromUtf8(line.data(), qsizetype(line.size())));
    };
    QString error;
    std::uint32_t sounds = 0;
    try {
        sounds = work_(progress, wait);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        // Finished reports success by an empty error, so a failure without a message needs some
        // text.
        if (error.isEmpty()) error = QStringLiteral("Error!");
    } catch (...) {
        error = QStringLiteral("Error!");
    }
    emit Finished(error, sounds);
}
