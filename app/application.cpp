#include "app/application.h"

#include <QIcon>
#include <QScreen>

#include "app/error_display.h"
#include "app/form1.h"
#include "app/title.h"

// The icon lives in the static library's resource, whose object file nothing
// else refers to: without this call the linker may leave it out (Qt 6.8 does).
// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initIconResource() { Q_INIT_RESOURCE(quill); }

namespace quill::app {
namespace {
std::string g_title;
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The title follows the program file, whatever argv[0] says.
    g_title = ApplicationTitle(applicationFilePath().toStdString());
    // No display name: Qt would append it to every window caption.
    setDesktopFileName(QStringLiteral(QUILL_APP_ID));
    setWindowIcon(icon());
    setQuitOnLastWindowClosed(true);
}

TApplication::~TApplication() {
    delete Form1;
    Form1 = nullptr;
}

std::string TApplication::title() { return g_title; }

QIcon TApplication::icon() {
    static const bool registered = (initIconResource(), true);
    (void)registered;
    return QIcon(QStringLiteral(":/quill-renamer.png"));
}

void TApplication::CreateForm() {
    Form1 = new TForm1();
    Form1->Build();
}

int TApplication::Run() {
    TForm1& form = *Form1;
    // Centred on the primary screen by the outer size, once.
    const QRect screen = primaryScreen()->geometry();
    const QSize outer = form.frameGeometry().size().expandedTo(form.size());
    form.move(std::max(0, (screen.width() - outer.width()) / 2),
              std::max(0, (screen.height() - outer.height()) / 2));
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
