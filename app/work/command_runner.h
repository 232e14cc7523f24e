#pragma once
// A command's work on the worker thread, and the window's state while it
// runs. The window owns one CommandRunner; each handler stays a plain
// sequence (read the controls, run the work, write the results back): run()
// hands one piece of work to the worker thread and returns when it has ended,
// with the work's failure carried back in its result. Meanwhile the window
// paints; past the brief wait it is disabled as a whole (so neither input nor
// an accessibility action reaches its controls), shows the wait cursor, and
// after progressBoxDelayMs the progress box. It stays so until the command
// ends, however many pieces of work the command runs.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <cstddef>
#include <exception>
#include <functional>

#include "platform/progress.h"

class QWidget;

namespace quill::app {

// The time after which a command still running shows its progress box.
inline constexpr int progressBoxDelayMs = 500;

// What the progress box says of a command: one text per stage of its work
// (platform::Progress::stage), the last one for any later stage.
using StageTexts = QStringList;

// The object names of the progress box and of its parts, for tests and
// screen readers.
inline constexpr const char* progressBoxName = "ProgressBox";
inline constexpr const char* progressTextName = "ProgressWhat";
inline constexpr const char* progressCountName = "ProgressCount";
inline constexpr const char* progressStopName = "ProgressStop";

class ProgressBox;

class CommandRunner : public QObject {
    Q_OBJECT
public:
    enum class State {
        idle,     // no command runs
        running,  // a command runs
        stopping, // its work was asked to stop
        closing,  // the window was closed: the work stops, then the window goes
    };

    explicit CommandRunner(QWidget& window);
    ~CommandRunner() override;

    State state() const { return state_; }
    bool idle() const { return state_ == State::idle; }
    // Whether the window was closed while a command ran.
    bool closing() const { return state_ == State::closing; }

    // Runs a command's handler: the window stays closed to input (once it
    // went busy) until the handler has ended, also by a failure. A handler
    // whose window is closed meanwhile ends with the piece of work it was
    // in: what it would still do after it (a new listing, a confirmation) is
    // left out, its scope guards run, and no failure is shown.
    void command(const std::function<void()>& handler);

    // Runs `work` on the worker thread and returns when it has ended, handing
    // on its failure. Called while another piece of work is on the worker
    // thread, the work runs here and now. Once the window is closing, the
    // work runs asked to stop, and inside a command its handler ends there.
    void run(const StageTexts& texts, const std::function<void(platform::Progress&)>& work);

    // Waits for the user (`wait`: a box that leaves the window usable) with
    // the command counted as ended: the window takes input and other
    // commands meanwhile, and a close ends the program at once.
    void waitForUser(const std::function<void()>& wait);

    // "Остановить": the work in progress is asked to stop.
    void requestStop();
    // A close of the window by any means: true when nothing runs and the
    // window may go now; otherwise the work is asked to stop and the window
    // closes once the command has ended.
    bool mayClose();

    // The work in progress (null between pieces of work), for the box.
    const platform::Progress* progress() const { return progress_; }
    const StageTexts& texts() const { return texts_; }

signals:
    // The command went past the brief wait: the window is busy.
    void started();
    // A tick while it is busy: how far the work is.
    void progressed(std::size_t done, std::size_t total);
    // A piece of work failed (shown by the handler's error display).
    void failed(std::exception_ptr failure);
    // The command has ended: the window takes input again.
    void finished();
    void stateChanged(CommandRunner::State state);

private:
    class Scope;
    void enter();
    void leave();
    void goBusy();
    void endBusy();
    void setState(State state);

    // Ends a command's handler when its window was closed: thrown by run(),
    // caught by command().
    struct Closed {};

    QWidget& window_;
    State state_ = State::idle;
    int commands_ = 0;     // command() under way, nested
    int depth_ = 0;        // commands and pieces of work under way, nested
    bool busy_ = false;    // window disabled, wait cursor, box on its way
    bool working_ = false; // a piece of work is on the worker thread
    platform::Progress* progress_ = nullptr;
    StageTexts texts_;
    QPointer<QWidget> focus_; // the control that had the focus before
    // A child of the window, so that it stays above it; gone with the window
    // if that goes first.
    QPointer<ProgressBox> box_;
};

} // namespace quill::app
