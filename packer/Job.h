// Unit Job: an unpack or a pack on a thread of its own, so that the window keeps answering while
// it runs. As with KDE's KJob, the job tells the window what it does by signals, which reach the
// window through its event loop; the bytes done so far are read whenever the window redraws.
#pragma once

#include "Sfx.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class TJob : public QObject {
    Q_OBJECT

  public:
    // The work: it reports its progress and waits for the writers' lock as it is given; it
    // returns the number of sounds unpacked or packed, or throws what the core throws.
    using Work = std::function<std::uint32_t(const sfx::Progress&, const sfx::LockWait&)>;

    // A pack waits for another writer of the archive as long as the core's LockWait says.
    explicit TJob(Work work, QObject* parent = nullptr);
    // Waits for the work to end: an unpack or a pack cannot be stopped halfway.
    ~TJob() override;
    TJob(const TJob&) = delete;
    TJob& operator=(const TJob&) = delete;

    void Start();
    // The bytes done and to do as the work last told them (0 of 0 until it has).
    std::uint64_t Done() const { return done_; }
    std::uint64_t Total() const { return total_; }

  signals:
    // Another program holds the writers' lock on the archive: the core's line saying so.
    void Waiting(const QString& line);
    // The work has ended: `error` is the core's message when it failed, empty when it did not.
    void Finished(const QString& error, quint32 sounds);

  private:
    void Run();

    Work work_;
    std::atomic<std::uint64_t> done_{0}, total_{0};
    std::thread thread_;
};
