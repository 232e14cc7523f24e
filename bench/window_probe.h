#pragma once
// What the benchmarks of the real window share: how long its thread was busy
// at most (the longest gap between two ticks of a 1 ms timer on it), the
// wait for a step to end while the event loop runs, an answer to the next
// message box, and the window's errors caught instead of shown.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "app/error_display.h"
#include "bench/bench_report.h"

namespace quill::bench {

// The longest time the window's thread went without taking a tick.
class Heartbeat : public QObject {
public:
    Heartbeat() {
        tick_.setTimerType(Qt::PreciseTimer);
        connect(&tick_, &QTimer::timeout, this, [this] {
            if (since_.isValid()) longest_ = std::max(longest_, sinceMs());
            since_.start();
        });
    }
    void start() {
        longest_ = 0;
        since_.start();
        tick_.start(1);
    }
    // The longest stretch since start(), in milliseconds, the one still open
    // counted too.
    double stop() {
        longest_ = std::max(longest_, sinceMs());
        tick_.stop();
        return longest_;
    }

private:
    double sinceMs() const { return double(since_.nsecsElapsed()) / 1e6; }
    QTimer tick_;
    QElapsedTimer since_;
    double longest_ = 0;
};

// Takes events until `done` holds; fails after ten minutes.
inline void waitUntil(const std::function<bool()>& done, const std::string& what = "a step") {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 600000) fail("did not end in ten minutes: " + what);
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Calls `answer` with the next message box that shows, once.
inline void onNextBox(const std::function<void(QMessageBox&)>& answer) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                poll->stop();
                poll->deleteLater();
                answer(*box);
                return;
            }
    });
    poll->start(2);
}

// The window's errors go to the standard error and set `failed`; the window
// runs offscreen unless QT_QPA_PLATFORM says otherwise.
inline void catchWindowErrors(bool& failed) {
    app::SetErrorPresenter([&failed](const std::string& text, const std::string&) {
        std::fprintf(stderr, "error: %s\n", text.c_str());
        failed = true;
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace quill::bench
