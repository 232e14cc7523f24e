// The application object as the program starts it, with options of the
// toolkit on its command line: what it hands the toolkit, the placing of the
// window, its task-bar text, and the end of the program while the save's
// confirmation box is open.
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/title.h"
#include "tests/support/window_fixture.h"

using quill::app::TApplication;
using quill::testing::readAll;
using quill::testing::WindowFixture;

namespace {

// What the command line carries besides the program's name: options that the
// toolkit would take for itself.
const char* const toolkitOptions[] = {"-reverse",         "-qwindowtitle", "HELLO",
                                      "-qwindowgeometry", "200x100+5+5",   "-qwindowicon",
                                      "/nonexistent.png", "-stylesheet",   "/nonexistent.qss",
                                      "-nograb",          "-session",      "x"};

TApplication& app() {
    return *static_cast<TApplication*>(QCoreApplication::instance());
}

quill::app::TForm1* mainWindow() {
    return app().mainWindow();
}

// Runs the program's own event loop on a new main window; `during` runs once
// the window is on the screen and must end the loop.
int runWith(const std::function<void()>& during) {
    app().CreateForm();
    QTimer::singleShot(0, [during] {
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
        during();
    });
    return app().Run();
}

QMessageBox* visibleBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Runs a copy of this program under the given file name (bytes) in its
// title-printing mode and returns what it printed.
std::string titleOfCopyNamed(const QTemporaryDir& dir, const std::string& name) {
    const std::string copy = dir.path().toStdString() + "/" + name;
    std::filesystem::copy_file("/proc/self/exe", copy);
    std::string printed;
    return quill::testing::runProgram(copy, {"--print-title"}, printed) ? printed : "child failed";
}

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void toolkitGetsOnlyTheName();
    void centredByFrameOnFirstShowOnly();
    void taskBarShowsTitle();
    void titleFromProgramFile_data();
    void titleFromProgramFile();
    void closeWhileConfirmationOpen();
};

void TestApplication::toolkitGetsOnlyTheName() {
    QCOMPARE(QCoreApplication::arguments().size(), 1);
    QVERIFY(!QGuiApplication::isRightToLeft());
    QVERIFY(qApp->styleSheet().isEmpty());
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    QString caption;
    QSize size;
    Qt::LayoutDirection direction = Qt::RightToLeft;
    QCOMPARE(runWith([&] {
                 caption = mainWindow()->windowHandle()->title();
                 size = mainWindow()->size();
                 direction = mainWindow()->layoutDirection();
                 mainWindow()->close();
             }),
             0);
    QCOMPARE(caption, QString("Quill renamer"));
    QCOMPARE(size, QSize(763, 405));
    QCOMPARE(direction, Qt::LeftToRight);
}

// The outer size, frame included, centres the window; a window moved by the
// user and shown again stays where it was put.
void TestApplication::centredByFrameOnFirstShowOnly() {
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    QRect frame;
    QPoint again;
    QCOMPARE(runWith([&] {
                 frame = mainWindow()->frameGeometry();
                 mainWindow()->move(10, 20);
                 mainWindow()->hide();
                 mainWindow()->show();
                 QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
                 again = mainWindow()->frameGeometry().topLeft();
                 mainWindow()->close();
             }),
             0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY(frame.size() != QSize(763, 405));
    QCOMPARE(frame.topLeft(),
             QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2));
    QCOMPARE(again, QPoint(10, 20));
}

void TestApplication::taskBarShowsTitle() {
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    app().CreateForm();
    QCOMPARE(quill::app::Title(), std::string("tst_application"));
    QCOMPARE(mainWindow()->windowIconText(), QString("tst_application"));
    QCOMPARE(mainWindow()->windowTitle(), QString("Quill renamer"));
}

void TestApplication::titleFromProgramFile_data() {
    QTest::addColumn<std::string>("name");
    QTest::addColumn<std::string>("title");
    QTest::newRow("capitals") << std::string("PHOTO.TOOL.EXE") << std::string("Photo");
    QTest::newRow("cyrillic") << std::string("ФОТО.TOOL") << std::string("Фото");
    QTest::newRow("not UTF-8") << std::string("\xff\xd0SCAN.bin") << std::string("\xff\xd0scan");
}

// The title comes from the program file's name as the system holds it, also
// when the name is not UTF-8.
void TestApplication::titleFromProgramFile() {
    QFETCH(std::string, name);
    QFETCH(std::string, title);
    QTemporaryDir dir;
    QCOMPARE(titleOfCopyNamed(dir, name), title);
}

// Closing the main window while "Выполнено" waits for OK ends the event loop
// with 0; the box goes with it.
void TestApplication::closeWhileConfirmationOpen() {
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    bool boxWasOpen = false;
    QTimer watchdog; // a box left waiting would hang the test: fail instead
    watchdog.setSingleShot(true);
    watchdog.callOnTimeout([] {
        if (QMessageBox* box = visibleBox()) box->accept();
        QFAIL("the event loop went on after the window was closed");
    });
    const int rc = runWith([&] {
        quill::testing::onNextBox([&](QMessageBox* box) {
            boxWasOpen = box && box->text() == "Выполнено";
            watchdog.start(10000);
            mainWindow()->close();
        });
        QTest::mouseClick(mainWindow()->Button3, Qt::LeftButton);
    });
    watchdog.stop();
    QCOMPARE(rc, 0);
    QVERIFY(boxWasOpen);
    QVERIFY(!visibleBox());
    QVERIFY(!mainWindow()->isVisible());
    QCOMPARE(readAll("memo2.txt"), std::string("ucheta\r\nzaveritel\r\n"));
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--print-title") == 0) {
        TApplication application(argc, argv);
        const std::string title = quill::app::Title();
        std::fwrite(title.data(), 1, title.size(), stdout);
        return 0;
    }
    std::vector<char*> args{argv[0]};
    for (const char* option : toolkitOptions)
        args.push_back(const_cast<char*>(option));
    args.push_back(nullptr);
    int count = int(args.size()) - 1;
    TApplication application(count, args.data());
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
