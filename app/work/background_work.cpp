/*
 * A single pool thread runs the work, and each piece's end travels through a State shared by the
 * job handle and the queued closures. The worker records the failure and `ended` under the mutex,
 * wakes waiters, then posts take() to qApp's thread. Whichever of wait(), waitFor() and that call
 * comes first sets `taken`, so `then` runs at most once.
 */
#include "app/work/background_work.h"

#include <QApplication>
#include <QPointer>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quill::app {

struct BackgroundJob::State {
    std::mutex mutex;
    std::condition_variable endedNow;
    bool ended = false; // under mutex
    std::exception_ptr failure;
    // Window's thread only:
    bool taken = false;
    QPointer<QObject> context;
    std::function<void(std::exception_ptr)> then;
};

namespace {

void take(BackgroundJob::State& s) {
    if (s.taken) return;
    s.taken = true;
    auto then = std::move(s.then);
    // Read without the mutex: the worker writes `failure` before `ended`, and take() runs only
    // after that.
    if (then && s.context) then(s.failure);
}

} // namespace

QThreadPool& WorkerThread() {
    // One thread, kept for the life of the program.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(qApp);
        p->setMaxThreadCount(1);
        // A negative expiry keeps the idle thread alive between pieces of work.
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

std::exception_ptr BackgroundJob::wait() {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.endedNow.wait(lock, [&] { return s.ended; });
    s.taken = true;
    s.then = nullptr;
    return s.failure;
}

bool BackgroundJob::waitFor(int ms) {
    State& s = *state_;
    {
        // The lock ends before take(), so `then` may call ended() on this job without deadlock.
        std::unique_lock lock(s.mutex);
        if (!s.endedNow.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s.ended; }))
            return false;
    }
    take(s);
    return true;
}

bool BackgroundJob::ended() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
}

std::shared_ptr<BackgroundJob> RunInBackground(QObject* context, std::function<void()> work,
                                               std::function<void(std::exception_ptr)> then) {
    auto job = std::make_shared<BackgroundJob>();
    job->state_ = std::make_shared<BackgroundJob::State>();
    job->state_->context = context;
    job->state_->then = std::move(then);
    // The closure holds the state, not the job, so the caller may drop the returned handle and
    // `then` still comes.
    WorkerThread().start([state = job->state_, work = std::move(work)] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(state->mutex);
            state->failure = failure;
            state->ended = true;
        }
        state->endedNow.notify_all();
        QMetaObject::invokeMethod(
            qApp, [state] { take(*state); }, Qt::QueuedConnection);
    });
    return job;
}

void WaitForBackgroundWork() {
    WorkerThread().waitForDone();
    // Each take() was posted before its work counted as done, so all are queued by now and run
    // here without an event loop.
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
}

} // namespace quill::app
