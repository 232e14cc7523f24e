#include "app/application.h"

#include <QFile>
#include <QIcon>
#include <QScreen>

#include "app/error_display.h"
#include "app/form1.h"
#include "app/title.h"
#include "app/work/background_work.h"
#include "platform/process.h"

namespace quill::app {
namespace {

// The toolkit is handed the program's name only: the program takes no
// arguments, and options such as -reverse or -qwindowtitle would change its
// window. The toolkit keeps the two for its whole life.
int g_argc = 1;
char* g_argv[2] = {nullptr, nullptr};

int& programNameOnly(int argc, char** argv) {
    static char fallback[] = "quill-renamer";
    g_argv[0] = argc > 0 && argv[0] ? argv[0] : fallback;
    g_argc = 1;
    return g_argc;
}

// The program file's path as the system holds it: bytes, not necessarily
// UTF-8, which a decoded path would have lost.
std::string programFile() {
    std::string path = platform::programFile();
    if (path.empty())
        path = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    return path;
}

// Centres the window on the primary screen by its outer size, frame
// included. Where the window manager tells the frame only after the window
// is shown (X11), it is placed once more when the frame becomes known; it is
// never placed again after that or after it was first hidden.
class FirstPlacement : public QObject {
public:
    explicit FirstPlacement(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) return false;
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint: // the first one comes once the window is mapped
        case QEvent::WindowActivate:
            if (window_.frameGeometry().size() != window_.size()) {
                done();
                place();
            }
            break;
        case QEvent::Hide:
            done();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void place() {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QSize outer = window_.frameGeometry().size();
        window_.move(screen.x() + std::max(0, (screen.width() - outer.width()) / 2),
                     screen.y() + std::max(0, (screen.height() - outer.height()) / 2));
    }
    void done() {
        window_.removeEventFilter(this);
        deleteLater();
    }

    QWidget& window_;
};

} // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(programNameOnly(argc, argv), g_argv) {
    // The title follows the program file, whatever argv[0] says.
    FixTitle(programFile());
    // No display name: Qt would append it to every window caption.
    setDesktopFileName(QStringLiteral(QUILL_APP_ID));
    setWindowIcon(Icon());
    setQuitOnLastWindowClosed(true);
}

TApplication::~TApplication() {
    // Nothing of the window may be left to work beside it.
    WaitForBackgroundWork();
}

void TApplication::CreateForm() {
    form_.reset(); // the new window is the main one
    form_ = MakeMainWindow();
}

int TApplication::Run() {
    TForm1& form = *form_;
    // The platform window first, so that a frame known at once counts.
    form.winId();
    new FirstPlacement(form);
    form.show();
    form.FileListBox1->setFocus();
    exec();
    return 0;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowError(e);
        return true;
    }
}

} // namespace quill::app
