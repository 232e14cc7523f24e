/*
 * Runs work on a single worker thread and hands its end back to the window's thread. The worker
 * leaves its result in a shared State, wakes whoever waits, and posts take() to the application
 * object; the continuation then runs from that posted call or from waitFor(), whichever comes
 * first. RunBeside builds a blocking call on top: a brief wait, then a local event loop with the
 * window's input shut and a progress box, until the continuation quits the loop. g_running and
 * g_closing tell nested calls that such a loop is active or that the window is due to close.
 */
#include "app/work/background_work.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quill::app {

// Held by the job, the worker's closure and the posted call together, so a caller may drop the job
// while its work still runs. The failure is written before ended is set, under the same mutex, so
// whoever has seen ended may read it without the lock.
struct BackgroundJob::State {
    std::mutex mutex;
    std::condition_variable endedNow;
    bool ended = false; // under mutex
    std::exception_ptr failure;
    // Window's thread only:
    bool taken = false;
    // Turns null when the context object is destroyed; take() then drops the continuation instead
    // of calling it.
    QPointer<QObject> context;
    std::function<void(std::exception_ptr)> then;
};

namespace {

// One thread: the work on a folder keeps the order in which it was asked
// for, and no two pieces of it meet on the process's current directory.
QThreadPool& fileSystemThread() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(qApp);
        p->setMaxThreadCount(1);
        // The one thread never expires between jobs.
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

bool g_running = false;
bool g_closing = false;

// Runs the continuation at most once. The flag is set and the function moved out before the call,
// so a continuation that brings control back here finds nothing left to run.
void take(BackgroundJob::State& s) {
    if (s.taken) return;
    s.taken = true;
    auto then = std::move(s.then);
    if (then && s.context) then(s.failure);
}

// Closes the window's controls to input while a command's work runs, and
// turns a close of the window into a request to stop.
class InputGate : public QObject {
public:
    InputGate(QWidget& window, platform::Progress& progress)
        : window_(window), progress_(progress) {
        qApp->installEventFilter(this);
    }
    ~InputGate() override { qApp->removeEventFilter(this); }

protected:
    // Returning true swallows the event. The progress box is a window of its own, so its events
    // pass and the stop button keeps working; painting and resizing of the gated window pass too.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != &window_) return false;
        switch (event->type()) {
        case QEvent::Close:
            if (widget != &window_) return false;
            g_closing = true;
            progress_.requestStop();
            event->ignore();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }

private:
    QWidget& window_;
    platform::Progress& progress_;
};

// What a command does, how far it is, and the button that stops it.
class ProgressBox : public QDialog {
public:
    ProgressBox(QWidget& window, const StageTexts& texts, platform::Progress& progress)
        : QDialog(&window), texts_(texts), progress_(progress) {
        setObjectName(QString::fromLatin1(progressBoxName));
        if (!texts.isEmpty()) setWindowTitle(texts.front());
        setWindowModality(Qt::WindowModal);
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        auto* layout = new QVBoxLayout(this);
        what_ = new QLabel(this);
        what_->setObjectName(QString::fromLatin1(progressTextName));
        count_ = new QLabel(this);
        count_->setObjectName(QString::fromLatin1(progressCountName));
        stop_ = new QPushButton(QStringLiteral("Остановить"), this);
        stop_->setObjectName(QString::fromLatin1(progressStopName));
        // Enter does not press the button although showNow() gives it the focus; Space still does.
        stop_->setAutoDefault(false);
        layout->addWidget(what_);
        layout->addWidget(count_);
        layout->addWidget(stop_, 0, Qt::AlignRight);
        connect(stop_, &QPushButton::clicked, this, &ProgressBox::reject);
        connect(&tick_, &QTimer::timeout, this, &ProgressBox::update);
        update();
        setMinimumWidth(320);
    }

    void showNow() {
        update();
        show();
        stop_->setFocus();
        // The worker only changes the Progress object, so the labels are refreshed by polling it
        // ten times a second.
        tick_.start(100);
    }

    // Escape, the stop button and the box's close button: the work is asked
    // to stop and the box stays until it has.
    void reject() override {
        if (!progress_.stoppable()) return;
        progress_.requestStop();
        update();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        reject();
        event->ignore();
    }

private:
    // A stage past the last text keeps the last one: with two texts, stage 5 shows index 1. A
    // total of 0 counts as unknown, and only the number done is shown.
    void update() {
        const int stage = progress_.stage();
        if (!texts_.isEmpty())
            what_->setText(texts_[std::min<qsizetype>(stage, texts_.size() - 1)]);
        const auto done = qulonglong(progress_.done());
        const auto total = qulonglong(progress_.total());
        count_->setText(total > 0 ? QStringLiteral("%1 из %2").arg(done).arg(total)
                                  : QString::number(done));
        stop_->setEnabled(progress_.stoppable() && !progress_.stopRequested());
    }

    StageTexts texts_;
    platform::Progress& progress_;
    QLabel* what_;
    QLabel* count_;
    QPushButton* stop_;
    QTimer tick_;
};

} // namespace

// Blocks without running the continuation: the caller gets the failure directly, and the posted
// take() later finds the job taken.
std::exception_ptr BackgroundJob::wait() {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.endedNow.wait(lock, [&] { return s.ended; });
    s.taken = true;
    s.then = nullptr;
    return s.failure;
}

// On true the continuation has already run inside this call, unless it was taken before or its
// context is gone. The lock is released before take(), because a continuation calling ended()
// would lock the same mutex again.
bool BackgroundJob::waitFor(int ms) {
    State& s = *state_;
    {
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
    fileSystemThread().start([state = job->state_, work = std::move(work)] {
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
        // Posted to the application object rather than to the context, whose lifetime is checked
        // only on the window's thread, in take().
        QMetaObject::invokeMethod(
            qApp, [state] { take(*state); }, Qt::QueuedConnection);
    });
    return job;
}

void WaitForBackgroundWork() {
    fileSystemThread().waitForDone();
    // The worker has posted its take() calls by now; delivering them here means the continuations
    // have run before this returns, with no event loop needed.
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
}

bool WorkRunning() {
    return g_running;
}

bool WindowClosing() {
    return g_closing;
}

void RunBeside(QWidget& window, const StageTexts& texts,
               const std::function<void(platform::Progress&)>& work) {
    platform::Progress progress;
    // Within another RunBeside, or while the window is closing, the work runs right here on the
    // calling thread, and its exceptions go straight to the caller. When closing, it starts with
    // the stop already requested.
    if (g_running || g_closing || !qApp) {
        if (g_closing) progress.requestStop();
        work(progress);
        return;
    }
    bool ended = false;
    std::exception_ptr failure;
    QEventLoop loop;
    // Both closures refer to locals of this function, so it must not return before the work has
    // ended: waitFor(), the loop's quit or wait() below sees to that.
    const std::shared_ptr<BackgroundJob> job = RunInBackground(
        &loop, [&] { work(progress); },
        [&](std::exception_ptr f) {
            ended = true;
            failure = f;
            loop.quit();
        });
    // Work that ends within the brief wait shows no box. After a false return the continuation can
    // only run from the event loop, so quit() cannot come before exec().
    if (!job->waitFor(briefWaitMs)) {
        g_running = true;
        {
            InputGate gate(window, progress);
            ProgressBox box(window, texts, progress);
            QTimer later;
            later.setSingleShot(true);
            QObject::connect(&later, &QTimer::timeout, &box, &ProgressBox::showNow);
            // Input is shut at once, but the box appears only if the work outlasts this further
            // delay.
            later.start(progressBoxDelayMs);
            loop.exec();
            // Something ended every event loop (the program ends): the work
            // is waited for here, as no loop would take its end.
            if (!ended) {
                failure = job->wait();
                ended = true;
            }
        }
        g_running = false;
    }
    // g_closing stays set until the timer fires, so further RunBeside calls of the same command
    // also start with the stop requested.
    if (g_closing) {
        // The window was closed while the work ran: it goes now, asking
        // nothing, and the failure of the work stopped for it is not shown.
        QTimer::singleShot(0, &window, [w = &window] {
            g_closing = false;
            w->close();
        });
        return;
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace quill::app
