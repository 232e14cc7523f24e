#pragma once
// A fresh main window in a fresh temporary folder, for the window tests.
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/application.h"
#include "app/error_display.h"
#include "app/form1.h"
#include "app/preview/preview_marks.h"
#include "app/work/background_work.h"
#include "app/work/command_runner.h"
#include "platform/display_text.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/test_support.h"

namespace quill::testing {

// What a WindowFixture makes before the window: the files of the fresh
// folder (empty), the two template files with the layout's lines unless told
// otherwise, and whether the window is built and shown at once; without it
// the test adds what it needs and then calls open().
struct WindowOptions {
    std::vector<std::string> files = {};
    bool show = true;
    bool templates = true;
    std::string folder = {}; // to work in instead of a fresh one (a mount)
};

class WindowFixture {
public:
    // Makes the fresh folder current, creates the files, then builds the
    // window, which loads the templates, and, if asked, shows it. Asserts
    // nothing: a test goes on only after QVERIFY(fx.ready()).
    explicit WindowFixture(const WindowOptions& options = {}) {
        oldDir_ = QDir::currentPath();
        // The journals of the window's batches go to a state folder of the
        // fixture's own (a child started by the test inherits it).
        oldState_ = qgetenv("XDG_STATE_HOME");
        hadState_ = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
        app::SetErrorPresenter([this](const std::string& text, const std::string& caption) {
            errors.push_back(text);
            captions.push_back(caption);
        });
        const QString folder =
            options.folder.empty() ? dir_.path() : QFile::decodeName(options.folder.c_str());
        if (!dir_.isValid() || !QDir::setCurrent(folder)) {
            failed("the temporary folder cannot be made current");
            return;
        }
        for (const auto& f : options.files)
            if (!writeFile(f, {})) failed("cannot make " + f);
        if (options.templates && (!writeFile("memo2.txt", "ucheta\r\nzaveritel\r\n") ||
                                  !writeFile("memo3.txt", "list_ucheta\r\nlist_zaveritel\r\n")))
            failed("cannot make the template files");
        if (ready_ && options.show) static_cast<void>(open());
    }
    ~WindowFixture() {
        close();
        app::SetErrorPresenter({});
        QDir::setCurrent(oldDir_);
        if (hadState_)
            qputenv("XDG_STATE_HOME", oldState_);
        else
            qunsetenv("XDG_STATE_HOME");
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // Whether the folder, its files and (if asked) the window were all made.
    bool ready() const { return ready_; }

    // Builds the window and shows it; false when it does not come on the
    // screen: QVERIFY(fx.open()).
    [[nodiscard]] bool open() {
        form_ = app::MakeMainWindow();
        form_->show();
        if (!QTest::qWaitForWindowExposed(form_.get())) failed("the window did not come up");
        // The first listing follows the showing, on the worker thread.
        if (!QTest::qWaitFor([this] {
                return form_->FileListBox1->list().shown() && form_->commandRunner().idle();
            }))
            failed("the first listing did not end");
        return ready_;
    }
    // Takes the window down (open() makes a new one), once nothing of it
    // works beside it.
    void close() {
        app::WaitForBackgroundWork();
        form_.reset();
    }

    app::TForm1& form() { return *form_; }
    QString path() const { return dir_.path(); }
    // The fixture's XDG_STATE_HOME.
    QString statePath() const { return state_.path(); }

    static void touch(const std::string& name, const std::string& content = {}) {
        QVERIFY2(writeFile(name, content), name.c_str());
    }
    static bool exists(const std::string& name) {
        std::error_code error;
        return std::filesystem::exists(name, error);
    }

    std::vector<std::string> items() { return form().FileListBox1->list().items(); }

    std::vector<std::string> errors;   // composed texts the error display showed
    std::vector<std::string> captions; // and their captions

private:
    void failed(const std::string& why) {
        qWarning("WindowFixture: %s", why.c_str());
        ready_ = false;
    }
    QTemporaryDir dir_;
    QTemporaryDir state_;
    QString oldDir_;
    QByteArray oldState_;
    bool hadState_ = false;
    std::unique_ptr<app::TForm1> form_;
    bool ready_ = true;
};

// Waits until Memo1's marks have the folder's answer for its lines (it comes
// from the worker thread); false when it does not come.
[[nodiscard]] inline bool marksSettled(const app::TForm1& f) {
    const auto* marks = f.findChild<app::PreviewMarks*>();
    return !marks || QTest::qWaitFor([marks] { return !marks->checking(); }, 20000);
}

// The bytes of a text shown on screen.
inline std::string bytesOf(const QString& s) {
    return platform::encodeFromDisplay(s.toStdU16String());
}

// What FileListBox1 shows, line by line, as bytes.
inline std::vector<std::string> shownLines(const app::TForm1& f) {
    std::vector<std::string> out;
    const QAbstractItemModel* model = f.FileListBox1->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out.push_back(bytesOf(model->index(row, 0).data().toString()));
    return out;
}

// Closes every message box as soon as it shows, so that a box cannot stall
// a test, and counts them; keeps their texts too when asked.
class BoxCloser : public QObject {
public:
    explicit BoxCloser(bool keepTexts = false) : keepTexts_(keepTexts) {
        qApp->installEventFilter(this);
    }
    ~BoxCloser() override { qApp->removeEventFilter(this); }
    BoxCloser(const BoxCloser&) = delete;
    BoxCloser& operator=(const BoxCloser&) = delete;

    int shown = 0;
    std::vector<std::string> texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                ++shown;
                if (keepTexts_) texts.push_back(bytesOf(box->text()));
                QTimer::singleShot(0, box, [box] { box->accept(); });
            }
        return false;
    }

private:
    bool keepTexts_;
};

// Calls `act` on the window's thread with the first message box that is
// shown from now on; a command shows its box only after its work, which may
// run on the worker thread for a while.
inline void onNextBox(std::function<void(QMessageBox*)> act) {
    auto* poll = new QTimer(qApp);
    auto* since = new QElapsedTimer;
    since->start();
    QObject::connect(poll, &QTimer::timeout, [poll, since, act = std::move(act)] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                poll->stop();
                poll->deleteLater();
                delete since;
                act(box);
                return;
            }
        if (since->elapsed() > 20000) {
            poll->stop();
            poll->deleteLater();
            delete since;
        }
    });
    poll->start(2);
}

// Presses OK, as the user does, on the message box that the next command
// shows and waits on.
inline void pressOkOnNextBox() {
    onNextBox(
        [](QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); });
}

} // namespace quill::testing

// A test main whose application object is the program's own.
#define QUILL_WINDOW_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char** argv) {                                                              \
        quill::app::TApplication app(argc, argv);                                                  \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
