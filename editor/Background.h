// Long file work (a rewrite of a large archive takes seconds) runs on a worker thread while this
// thread's event loop goes on, so the windows repaint and the desktop never sees a hung program.
#pragma once

#include <QObject>
#include <functional>

// Runs `job` on a worker thread and returns when it has ended, rethrowing on this thread whatever
// it threw. Meanwhile this thread's events are processed (the caller disables whatever must not
// be started). The job reaches this thread only through post().
void runInBackground(const std::function<void()>& job);

// From a job: runs `call` on `context`'s thread through its event loop, in the order posted. A
// call whose context is gone by then is dropped.
void post(QObject* context, std::function<void()> call);
