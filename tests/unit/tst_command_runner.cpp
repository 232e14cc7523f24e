// The command runner on a plain window: the work's failure comes back from
// the worker thread, the window is busy (disabled, the wait cursor) only past
// the brief wait and until the command ends, and a close while a command
// runs stops its work and ends its handler.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <thread>

#include "app/work/command_runner.h"
#include "platform/errors.h"

using quill::app::CommandRunner;
using State = CommandRunner::State;

namespace {

// Work of `ms` milliseconds that stops early when asked to.
void work(quill::platform::Progress& progress, int ms) {
    for (int i = 0; i < ms / 5 && !progress.stopRequested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A window that asks its runner before it closes, as the main window does.
class Window : public QWidget {
public:
    CommandRunner runner{*this};

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!runner.mayClose()) event->ignore();
    }
};

} // namespace

class TestCommandRunner : public QObject {
    Q_OBJECT
private slots:
    void busyPastTheBriefWait();
    void failureCarriedBack();
    void stop();
    void closeDuringCommand();
    void programEndsDuringCommand();
};

// Work past the brief wait makes the window busy once for the whole command
// (whether work within it does not is a matter of the machine's load, not
// tested).
void TestCommandRunner::busyPastTheBriefWait() {
    const int ms = 200;
    QWidget window;
    window.show();
    CommandRunner runner(window);
    std::vector<State> states;
    connect(&runner, &CommandRunner::stateChanged, [&](State s) { states.push_back(s); });
    int started = 0, finished = 0;
    connect(&runner, &CommandRunner::started, [&] { ++started; });
    connect(&runner, &CommandRunner::finished, [&] { ++finished; });
    bool disabled = false, waitCursor = false;
    QTimer look;
    connect(&look, &QTimer::timeout, [&] {
        disabled = disabled || !window.isEnabled();
        const QCursor* cursor = QGuiApplication::overrideCursor();
        waitCursor = waitCursor || (cursor && cursor->shape() == Qt::WaitCursor);
    });
    look.start(10);
    // Two pieces of work in one command: busy once, until the command ends.
    runner.command([&] {
        runner.run({"a"}, [&](quill::platform::Progress& p) { work(p, ms); });
        runner.run({"b"}, [&](quill::platform::Progress& p) { work(p, ms); });
        QVERIFY(!window.isEnabled());
    });
    QCOMPARE(started, 1);
    QCOMPARE(finished, 1);
    QVERIFY(disabled);
    QVERIFY(waitCursor);
    QVERIFY(window.isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(states, (std::vector<State>{State::running, State::idle}));
}

// The failure of the work on the worker thread reaches the handler as it was
// thrown, with its code.
void TestCommandRunner::failureCarriedBack() {
    QWidget window;
    CommandRunner runner(window);
    int failed = 0;
    connect(&runner, &CommandRunner::failed, [&] { ++failed; });
    int code = 0;
    try {
        runner.command([&] {
            runner.run({"a"}, [](quill::platform::Progress& p) {
                work(p, 100);
                throw quill::EInOutError(5);
            });
        });
    } catch (const quill::EInOutError& e) {
        code = e.code();
    }
    QCOMPARE(code, 5);
    QCOMPARE(failed, 1);
    QVERIFY(runner.idle());
}

void TestCommandRunner::stop() {
    QWidget window;
    CommandRunner runner(window);
    bool stopped = false;
    QTimer::singleShot(100, [&] {
        QCOMPARE(runner.state(), State::running);
        runner.requestStop();
        QCOMPARE(runner.state(), State::stopping);
    });
    runner.command([&] {
        runner.run({"a"}, [&](quill::platform::Progress& p) {
            work(p, 10000);
            stopped = p.stopRequested();
        });
    });
    QVERIFY(stopped);
    QVERIFY(runner.idle());
}

// Closed while a command runs: the window stays until the work has stopped,
// the rest of the handler and the work's failure are left out, then the
// window closes.
void TestCommandRunner::closeDuringCommand() {
    Window window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CommandRunner& runner = window.runner;
    bool stopped = false, wentOn = false;
    QTimer::singleShot(100, [&] {
        QVERIFY(!window.close());
        QCOMPARE(runner.state(), State::closing);
    });
    runner.command([&] {
        runner.run({"a"}, [&](quill::platform::Progress& p) {
            work(p, 10000);
            stopped = p.stopRequested();
            throw quill::EInOutError(1117);
        });
        wentOn = true;
    });
    QVERIFY(stopped);
    QVERIFY(!wentOn);
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(runner.closing());
}

// The program ended while a command runs (the session ends, something calls
// exit()), with no close of the window: the work is asked to stop all the
// same instead of running to its end, and the handler goes no further.
void TestCommandRunner::programEndsDuringCommand() {
    Window window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CommandRunner& runner = window.runner;
    bool stopped = false, wentOn = false;
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    QElapsedTimer wall;
    wall.start();
    runner.command([&] {
        runner.run({"a"}, [&](quill::platform::Progress& p) {
            work(p, 10000);
            stopped = p.stopRequested();
        });
        wentOn = true;
    });
    QVERIFY(stopped);
    QVERIFY(!wentOn);
    QVERIFY2(wall.elapsed() < 5000, "the work ran to its end");
}

QTEST_MAIN(TestCommandRunner)
#include "tst_command_runner.moc"
