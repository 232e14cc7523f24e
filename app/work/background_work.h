#pragma once
// Work that waits on the file system runs on the worker thread, so that the
// window keeps painting and answering while a share takes its time. A
// command's work goes through the window's CommandRunner (command_runner.h);
// RunInBackground is for what follows a command without holding it up (the
// marks' check of the folder): its answer comes later.
#include <QObject>
#include <exception>
#include <functional>
#include <memory>

class QThreadPool;

namespace quill::app {

// How long the window's thread waits for work to end before it goes on
// painting: on a fast disk the work ends within it and nothing changes on
// screen.
inline constexpr int briefWaitMs = 20;

// The worker thread: one piece of work after another, in the order they were
// handed over, so that the work on a folder keeps the order in which it was
// asked for and no two pieces meet on the process's current directory.
QThreadPool& WorkerThread();

// Work handed to the worker thread, whose end the window takes when it comes.
class BackgroundJob {
public:
    // Blocks until the work has ended; then `then` is not called.
    std::exception_ptr wait();
    // Waits at most `ms` for the end; if it came, calls `then` now.
    bool waitFor(int ms);
    bool ended() const;

    struct State;
    std::shared_ptr<State> state_;
};

// Runs `work` on the worker thread. Once it has ended, `then` is
// called on the window's thread with its failure (null when none), unless
// `context` is gone by then or the end was already taken (wait, waitFor).
std::shared_ptr<BackgroundJob> RunInBackground(QObject* context, std::function<void()> work,
                                               std::function<void(std::exception_ptr)> then);

// Waits until the worker thread has done everything handed to it so
// far, taking the ends as they come (for the end of the program and tests).
void WaitForBackgroundWork();

} // namespace quill::app
