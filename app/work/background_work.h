#pragma once
// Work that waits on the file system runs beside the window, on one thread of
// its own (the file system's thread: one piece of work after another, in the
// order they were handed over), so that the window keeps painting and
// answering while a share takes its time.
//
// RunBeside is for a command: it returns when the work has ended, so the
// handler stays a plain sequence (read the controls, run the work, write the
// results back). RunInBackground is for what follows a command without
// holding it up (the marks' check of the folder): its answer comes later.
#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

#include "platform/progress.h"

class QWidget;

namespace quill::app {

// The time after which a command still running shows its progress box.
inline constexpr int progressBoxDelayMs = 500;
// How long the window's thread waits for work to end before it goes on
// painting: on a fast disk the work ends within it and nothing changes on
// screen.
inline constexpr int briefWaitMs = 20;

// What the progress box says of a command: one text per stage of its work
// (platform::Progress::stage), the last one for any later stage.
using StageTexts = QStringList;

// The object names of the progress box and of its parts, for tests and
// screen readers.
inline constexpr const char* progressBoxName = "ProgressBox";
inline constexpr const char* progressTextName = "ProgressWhat";
inline constexpr const char* progressCountName = "ProgressCount";
inline constexpr const char* progressStopName = "ProgressStop";

// Runs `work` on the file system's thread and returns when it has ended,
// handing on its failure. Meanwhile `window` paints but takes no input (its
// controls are closed to mouse and keyboard); after progressBoxDelayMs a box
// modal to the window shows what the work does, "N из M" and "Остановить"
// (Escape too), which asks the work to stop. Closing the window meanwhile
// asks the work to stop too, and closes the window once it has ended, asking
// nothing and showing no failure. Called while other work runs beside the
// window (or once the window is closing), the work runs here and now.
void RunBeside(QWidget& window, const StageTexts& texts,
               const std::function<void(platform::Progress&)>& work);

// Whether a command's work runs beside the window now: no other command may
// start.
bool WorkRunning();
// Whether the window was closed while work ran: what the command would still
// do after it (a new listing, a confirmation) is left out.
bool WindowClosing();

// Work handed to the file system's thread, whose end the window takes when
// it comes.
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

// Runs `work` on the file system's thread. Once it has ended, `then` is
// called on the window's thread with its failure (null when none), unless
// `context` is gone by then or the end was already taken (wait, waitFor).
std::shared_ptr<BackgroundJob> RunInBackground(QObject* context, std::function<void()> work,
                                               std::function<void(std::exception_ptr)> then);

// Waits until the file system's thread has done everything handed to it so
// far, taking the ends as they come (for the end of the program and tests).
void WaitForBackgroundWork();

} // namespace quill::app
