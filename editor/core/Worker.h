// Work on Qt's thread pool whose result comes back on its owner's thread, and only while the
// owner lives: the owner keeps a WorkerLink as a member, and a result that comes after the owner
// has gone is dropped.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <mutex>

class WorkerLink {
  public:
    explicit WorkerLink(QObject* owner) : alive_(std::make_shared<Alive>()) {
        alive_->owner = owner;
    }
    // Nothing reaches the owner once this has returned (a result being handed over is waited for).
    ~WorkerLink() {
        const std::lock_guard lock(alive_->mutex);
        alive_->owner = nullptr;
    }
    WorkerLink(const WorkerLink&) = delete;
    WorkerLink& operator=(const WorkerLink&) = delete;

    // Runs `work` on the pool, then `done` with its result on the owner's thread.
    template <class Result>
    void run(std::function<Result()> work, std::function<void(Result)> done) const {
        QThreadPool::globalInstance()->start(
            [alive = alive_, work = std::move(work), done = std::move(done)] {
                auto result = std::make_shared<Result>(work());
                const std::lock_guard lock(alive->mutex);
                if (QObject* owner = alive->owner)
                    QMetaObject::invokeMethod(
                        owner, [done, result] { done(std::move(*result)); }, Qt::QueuedConnection);
            });
    }

  private:
    struct Alive {
        std::mutex mutex;
        QObject* owner = nullptr;
    };
    std::shared_ptr<Alive> alive_;
};
