// Long file work (a rewrite of a large archive takes seconds) runs on a worker thread while this
// thread's event loop goes on, so the windows repaint and the desktop never sees a hung program.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

// Runs `job` on a worker thread and returns when it has ended, rethrowing on this thread whatever
// it threw. Meanwhile this thread's events are processed (the caller disables whatever must not
// be started). The job reaches this thread only through post().
void runInBackground(const std::function<void()>& job);

// From a job: runs `call` on `context`'s thread through its event loop, in the order posted. A
// call whose context is gone by then is dropped.
void post(QObject* context, std::function<void()> call);

// runInBackground with every control in `locked` disabled and `busy` set until the job has ended
// (the controls then as they were before): no command can start meanwhile, and close boxes can
// ask `busy` whether to wait.
void runLocked(const std::vector<QWidget*>& locked, bool& busy, const std::function<void()>& job);

// A job's progress in thousandths, for a bar of range 0..1000; a job with nothing to do is done.
inline int permille(std::uint64_t done, std::uint64_t total) {
    return total == 0 ? 1000 : int((done < total ? done : total) * 1000 / total);
}
