#include "app/work/command_runner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "app/work/background_work.h"

namespace quill::app {

// What a command does, how far it is, and the button that stops it. It
// follows the runner's signals; the runner shows it and takes it away.
class ProgressBox : public QDialog {
public:
    ProgressBox(QWidget& window, CommandRunner& runner) : QDialog(&window), runner_(runner) {
        setObjectName(QString::fromLatin1(progressBoxName));
        // The window beneath is disabled while the box shows, which keeps
        // every input from it; the box itself is not modal to the toolkit,
        // which would hold back a close of the window by the window manager.
        setWindowModality(Qt::NonModal);
        // A title and a close button (which stops, as "Остановить" does).
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
        setAttribute(Qt::WA_QuitOnClose, false);
        auto* layout = new QVBoxLayout(this);
        what_ = new QLabel(this);
        what_->setObjectName(QString::fromLatin1(progressTextName));
        count_ = new QLabel(this);
        count_->setObjectName(QString::fromLatin1(progressCountName));
        stop_ = new QPushButton(QStringLiteral("Остановить"), this);
        stop_->setObjectName(QString::fromLatin1(progressStopName));
        stop_->setAutoDefault(false);
        layout->addWidget(what_);
        layout->addWidget(count_);
        layout->addWidget(stop_, 0, Qt::AlignRight);
        connect(stop_, &QPushButton::clicked, this, &ProgressBox::reject);
        connect(&runner, &CommandRunner::progressed, this, &ProgressBox::update);
        connect(&runner, &CommandRunner::stateChanged, this, [this] { update(); });
        setMinimumWidth(320);
    }

    void showNow() {
        update();
        // The box is a window of its own under the disabled one: enabled
        // again by itself.
        setEnabled(true);
        show();
        stop_->setFocus();
    }

    // Escape, the stop button and the box's close button: the work is asked
    // to stop and the box stays until it has.
    void reject() override {
        runner_.requestStop();
        update();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        reject();
        event->ignore();
    }

private:
    void update() {
        const platform::Progress* progress = runner_.progress();
        const StageTexts& texts = runner_.texts();
        if (!texts.isEmpty()) {
            const int stage = progress ? progress->stage() : 0;
            what_->setText(texts[std::min<qsizetype>(stage, texts.size() - 1)]);
            setWindowTitle(texts.front());
        }
        const auto done = qulonglong(progress ? progress->done() : 0);
        const auto total = qulonglong(progress ? progress->total() : 0);
        count_->setText(total > 0 ? QStringLiteral("%1 из %2").arg(done).arg(total)
                                  : QString::number(done));
        stop_->setEnabled(progress && progress->stoppable() && !progress->stopRequested() &&
                          runner_.state() == CommandRunner::State::running);
    }

    CommandRunner& runner_;
    QLabel* what_;
    QLabel* count_;
    QPushButton* stop_;
};

namespace {

// A piece of work's end, as the worker thread tells it: its failure travels
// inside the result.
struct WorkResult {
    std::exception_ptr failure;
};

// The brief wait on the window's thread: the end of the work, if it comes
// within a few milliseconds.
struct Ending {
    std::mutex mutex;
    std::condition_variable now;
    bool ended = false;

    void end() {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        now.notify_all();
    }
    bool waitFor(int ms) {
        std::unique_lock lock(mutex);
        return now.wait_for(lock, std::chrono::milliseconds(ms), [this] { return ended; });
    }
};

} // namespace

// A command or a piece of work under way: the outermost one to end gives the
// window back.
class CommandRunner::Scope {
public:
    explicit Scope(CommandRunner& runner) : runner_(runner) { runner_.enter(); }
    ~Scope() { runner_.leave(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    CommandRunner& runner_;
};

CommandRunner::CommandRunner(QWidget& window) : QObject(&window), window_(window) {}

CommandRunner::~CommandRunner() {
    delete box_;
}

void CommandRunner::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged(state);
}

void CommandRunner::enter() {
    if (depth_++ == 0 && state_ == State::idle) setState(State::running);
}

void CommandRunner::endBusy() {
    if (!busy_) return;
    busy_ = false;
    // The result is on the screen: the box goes at once, the window takes
    // input again, the control that had the focus has it again.
    const bool boxActive = box_ && box_->isActiveWindow();
    delete box_;
    window_.setEnabled(true);
    if (boxActive) window_.activateWindow();
    if (focus_) focus_->setFocus();
    focus_ = nullptr;
    QGuiApplication::restoreOverrideCursor();
    emit finished();
}

void CommandRunner::waitForUser(const std::function<void()>& wait) {
    endBusy();
    const int depth = std::exchange(depth_, 0);
    const State state = state_;
    if (state_ != State::closing) setState(State::idle);
    wait();
    depth_ += depth;
    if (state_ == State::idle) setState(state);
}

void CommandRunner::leave() {
    if (--depth_ > 0) return;
    endBusy();
    if (state_ == State::closing) {
        // The window was closed while the command ran: it goes now, asking
        // nothing.
        QTimer::singleShot(0, &window_, [w = &window_] { w->close(); });
        return;
    }
    setState(State::idle);
}

void CommandRunner::goBusy() {
    if (busy_) return;
    busy_ = true;
    focus_ = window_.focusWidget();
    // Disabled as a whole: no mouse, key or accessibility action reaches a
    // control until the command has ended.
    window_.setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    box_ = new ProgressBox(window_, *this);
    auto* later = new QTimer(box_);
    later->setSingleShot(true);
    connect(later, &QTimer::timeout, box_, &ProgressBox::showNow);
    later->start(progressBoxDelayMs);
    auto* tick = new QTimer(box_);
    connect(tick, &QTimer::timeout, this, [this] {
        if (progress_) emit progressed(progress_->done(), progress_->total());
    });
    tick->start(100);
    emit started();
}

void CommandRunner::command(const std::function<void()>& handler) {
    const Scope scope(*this);
    ++commands_;
    try {
        handler();
    } catch (const Closed&) {
    } catch (...) {
        --commands_;
        // The failure of a command whose window is closing is not shown.
        if (state_ == State::closing) return;
        throw;
    }
    --commands_;
}

void CommandRunner::requestStop() {
    if (!progress_ || !progress_->stoppable()) return;
    progress_->requestStop();
    if (state_ == State::running) setState(State::stopping);
}

bool CommandRunner::mayClose() {
    if (depth_ == 0) return true;
    if (progress_) progress_->requestStop();
    setState(State::closing);
    return false;
}

void CommandRunner::run(const StageTexts& texts,
                        const std::function<void(platform::Progress&)>& work) {
    const Scope scope(*this);
    platform::Progress progress;
    if (state_ != State::running) progress.requestStop();
    const auto ended = [this] {
        if (state_ == State::closing && commands_ > 0) throw Closed{};
    };
    if (working_ || state_ == State::closing || !qApp) {
        work(progress);
        ended();
        return;
    }
    platform::Progress* const outer = progress_;
    const StageTexts outerTexts = texts_;
    progress_ = &progress;
    texts_ = texts;
    working_ = true;

    auto promise = std::make_shared<QPromise<WorkResult>>();
    QFuture<WorkResult> future = promise->future();
    auto ending = std::make_shared<Ending>();
    promise->start();
    WorkerThread().start([promise, ending, &work, &progress] {
        WorkResult result;
        try {
            work(progress);
        } catch (...) {
            result.failure = std::current_exception();
        }
        promise->addResult(std::move(result));
        promise->finish();
        ending->end();
    });
    if (!ending->waitFor(briefWaitMs)) {
        goBusy();
        QEventLoop loop;
        QFutureWatcher<WorkResult> watcher;
        connect(&watcher, &QFutureWatcher<WorkResult>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) loop.exec();
        // Something ended every event loop (the program ends, as when the
        // session does): as after a close, the work is asked to stop and
        // waited for here, as no loop would take its end.
        if (!future.isFinished()) mayClose();
        future.waitForFinished();
    }
    working_ = false;
    progress_ = outer;
    texts_ = outerTexts;
    ended();
    if (const std::exception_ptr failure = future.result().failure) {
        emit failed(failure);
        std::rethrow_exception(failure);
    }
}

} // namespace quill::app
