/*
 * Runs a job on a worker thread while a nested event loop keeps the calling thread delivering
 * events, and hands the job's exception back to the caller. runLocked wraps runInBackground in
 * disabled widgets and a busy flag.
 */
#include "Background.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QWidget>
#include <exception>
#include <thread>

void runInBackground(const std::function<void()>& job) {
    QEventLoop loop;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        // Posted after everything the job posted, so those calls are all delivered first.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // A job that ends before this line loses nothing: its queued quit waits until the loop runs.
    loop.exec();
    worker.join();
    if (error) std::rethrow_exception(error);
}

void post(QObject* context, std::function<void()> call) {
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

void runLocked(const std::vector<QWidget*>& locked, bool& busy, const std::function<void()>& job) {
    std::vector<bool> was;
    for (QWidget* w : locked) {
        was.push_back(w->isEnabled());
        w->setEnabled(false);
    }
    busy = true;
    std::exception_ptr error;
    try {
        runInBackground(job);
    } catch (...) {
        // Held back so that the flag and the widgets are restored before the caller sees the
        // exception.
        error = std::current_exception();
    }
    busy = false;
    for (std::size_t k = 0; k < locked.size(); ++k)
        locked[k]->setEnabled(was[k]);
    if (error) std::rethrow_exception(error);
}
