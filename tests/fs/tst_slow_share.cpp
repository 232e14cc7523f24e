// The window on a slow share (tests/support/fuse_mount.h: every operation
// waits): the commands run on the worker thread; the window keeps painting,
// disabled with the wait cursor meanwhile; a long one shows its progress box and stops after
// the file being moved; the marks follow the lines, which show at once.
#include <QAccessible>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "app/application.h"
#include "app/preview/preview_marks.h"
#include "app/work/background_work.h"
#include "app/work/command_runner.h"
#include "platform/errors.h"
#include "tests/support/disk.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/window_fixture.h"

using quill::testing::FuseMount;
using quill::testing::WindowFixture;
using Names = std::vector<std::string>;

namespace {

// The longest time the window's thread went without taking a timer's tick.
class Heartbeat : public QObject {
public:
    Heartbeat() {
        since_.start();
        connect(&tick_, &QTimer::timeout, this, [this] {
            longest = std::max(longest, since_.restart());
            ++ticks;
        });
        tick_.start(5);
    }
    qint64 longest = 0;
    int ticks = 0;

private:
    QTimer tick_;
    QElapsedTimer since_;
};

// Calls `step` on the window's thread every few milliseconds until it
// returns true, for at most 30 s; also while a command waits for its work.
void whenever(std::function<bool()> step) {
    auto* poll = new QTimer(qApp);
    auto* since = new QElapsedTimer;
    since->start();
    QObject::connect(poll, &QTimer::timeout, [poll, since, step = std::move(step)] {
        if (step() || since->elapsed() > 30000) {
            poll->stop();
            poll->deleteLater();
            delete since;
        }
    });
    poll->start(2);
}

QDialog* progressBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(quill::app::progressBoxName) && w->isVisible())
            return static_cast<QDialog*>(w);
    return nullptr;
}

QString boxText(QDialog* box, const char* part) {
    const auto* label = box->findChild<QLabel*>(QString::fromLatin1(part));
    return label ? label->text() : QString();
}

// p01.jpg, p02.jpg, ...: the preview names them k01_.jpg, k02_.jpg, ...,
// k010_.jpg (the first-number prefix "0" before the number).
Names pages(int n) {
    Names names;
    for (int i = 1; i <= n; ++i)
        names.push_back((i < 10 ? "p0" : "p") + std::to_string(i) + ".jpg");
    return names;
}

std::string newNameOf(const std::string& page) {
    return "k0" + std::to_string(std::stoi(page.substr(1, page.size() - 5))) + "_.jpg";
}

// The share's source with the pages, notes.txt and the template files.
bool fill(const FuseMount& share, const Names& files) {
    using quill::testing::writeFile;
    for (const std::string& f : files)
        if (!writeFile(share.source() + "/" + f, f)) return false;
    return writeFile(share.source() + "/notes.txt", "notes") &&
           writeFile(share.source() + "/memo2.txt", "ucheta\r\nzaveritel\r\n") &&
           writeFile(share.source() + "/memo3.txt", "list_ucheta\r\nlist_zaveritel\r\n");
}

// How many of the pages carry their new names, as the source shows it.
int renamedIn(const FuseMount& share, const Names& files) {
    int n = 0;
    for (const std::string& f : files)
        n += WindowFixture::exists(share.source() + "/" + newNameOf(f));
    return n;
}

QString description(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Description) : QString();
}

} // namespace

class TestSlowShare : public QObject {
    Q_OBJECT
private slots:
    void preview();
    void rename_data();
    void rename();
    void closeDuringRename();
    void toggle_data();
    void toggle();
    void save();
};

// The lines show at once; the strip says the folder is being asked, which a
// screen reader hears too; an edit meanwhile is checked when the answer
// comes; the folder is read once for the preview and the edit, and an edit
// afterwards asks the share nothing.
void TestSlowShare::preview() {
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    const Names files = pages(40);
    QVERIFY(fill(share, files));
    share.setDelay(30);
    WindowFixture fx({.templates = false, .folder = share.path()});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QCOMPARE(fx.items(), files);
    const auto* marks = f.findChild<quill::app::PreviewMarks*>();
    QVERIFY(marks);

    const auto readings = share.count("opendir");
    Heartbeat heart;
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QVERIFY2(clock.elapsed() < 300, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(f.Memo1->count(), 40);
    QCOMPARE(f.Memo1->line(0), std::string("k01_.jpg"));
    QVERIFY(marks->checking());
    const auto* sign = f.Memo1->findChild<QWidget*>(quill::app::outOfDateSignName);
    QVERIFY(sign && sign->isVisible());
    QCOMPARE(sign->property("message").toString(), quill::app::checkingText());
    QCOMPARE(description(f.Memo1), quill::app::checkingText());
    // Typed while the folder is asked: line 2 takes the name of a file of
    // the folder outside the list.
    f.Memo1->setFocus();
    QTest::keyClick(f.Memo1, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(f.Memo1, Qt::Key_Down);
    QTest::keyClick(f.Memo1, Qt::Key_Down);
    QTest::keyClick(f.Memo1, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClicks(f.Memo1, "notes.txt");
    QVERIFY(quill::testing::marksSettled(f));
    QVERIFY2(heart.longest < 1000, qPrintable(QString::number(heart.longest)));
    QVERIFY(!sign->isVisible());
    QCOMPARE(marks->refusals(),
             (std::vector<quill::naming::RefusedPair>{
                 {2, quill::winerr::alreadyExists, quill::naming::Refusal::nameInFolder}}));
    QCOMPARE(share.count("opendir"), readings + 1);

    const auto asked = share.total();
    QTest::keyClick(f.Memo1, Qt::Key_Down);
    QTest::keyClick(f.Memo1, Qt::Key_Home);
    QTest::keyClick(f.Memo1, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClicks(f.Memo1, "memo2.txt");
    QVERIFY(!marks->checking());
    QCOMPARE(marks->refusals().size(), size_t(2));
    QCOMPARE(marks->refusals()[1].index, 3);
    QCOMPARE(share.total(), asked);
}

void TestSlowShare::rename_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("k");
    QTest::newRow("whole batch") << "whole" << 10;
    QTest::newRow("refused at 3") << "refused" << 3;
    QTest::newRow("stopped at 3 by the button") << "button" << 3;
    QTest::newRow("stopped at 3 by Escape") << "escape" << 3;
}

// The rename runs on the worker thread; the window paints meanwhile and takes
// no other command; after 0.5 s its progress box tells how far it is. Stopped
// while file k moves, it ends after that file as a refusal there would, but
// shows no error: files 0..k renamed, the list not read again, and the marks
// know that the listed files from 0 to k are gone.
void TestSlowShare::rename() {
    QFETCH(QString, how);
    QFETCH(int, k);
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    const Names files = pages(10);
    QVERIFY(fill(share, files));
    share.setDelay(30);
    WindowFixture fx({.templates = false, .folder = share.path()});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    if (how == "refused") {
        Names lines = f.Memo1->lines();
        lines[size_t(k)] = "notes.txt";
        f.Memo1->setLines(lines);
    }
    QVERIFY(quill::testing::marksSettled(f));

    Heartbeat heart;
    const auto moves = share.count("renameat2");
    QString what, count;
    bool stopOffered = false, closedToInput = false, busyShown = false;
    bool first = true;
    whenever([&] {
        if (first) {
            first = false;
            // Another command while one runs: nothing happens. The window is
            // disabled as a whole and shows the wait cursor.
            QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
            QTest::keyClicks(f.Edit5, "z");
            closedToInput = !f.CheckBox1->isChecked() && f.Edit5->text() == "k";
            const QCursor* cursor = QGuiApplication::overrideCursor();
            busyShown = !f.isEnabled() && cursor && cursor->shape() == Qt::WaitCursor;
        }
        QDialog* box = progressBox();
        if (!box) return false;
        if (what.isEmpty()) {
            what = boxText(box, quill::app::progressTextName);
            auto* stop = box->findChild<QPushButton*>(quill::app::progressStopName);
            stopOffered = stop && stop->isEnabled() && stop->text() == "Остановить";
        }
        count = boxText(box, quill::app::progressCountName);
        if (how != "button" && how != "escape") return true;
        // File k's move has reached the share (counted as it comes, before
        // its wait): it will be done, and then the rename stops.
        if (share.count("renameat2") < moves + quint64(k) + 1) return false;
        if (how == "button")
            QTest::mouseClick(box->findChild<QPushButton*>(quill::app::progressStopName),
                              Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key_Escape);
        return true;
    });
    f.Button2->setFocus();
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QVERIFY(f.commandRunner().idle());
    QVERIFY(!progressBox());
    // Given back at once: input, the cursor, the focus.
    QVERIFY(busyShown);
    QVERIFY(f.isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(f.focusWidget(), f.Button2);
    QVERIFY2(heart.longest < 1000, qPrintable(QString::number(heart.longest)));
    QVERIFY(closedToInput);
    QCOMPARE(what, QString("Переименование файлов"));
    QVERIFY2(QRegularExpression("^[0-9]+ из 10$").match(count).hasMatch(), qPrintable(count));
    QVERIFY(stopOffered);

    const int renamed = how == "whole" ? 10 : how == "refused" ? k : k + 1;
    Names expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(i < renamed ? newNameOf(files[size_t(i)]) : files[size_t(i)]);
    std::sort(expected.begin(), expected.end());
    Names there = quill::testing::folderNames(share.source());
    std::erase_if(there, [](const std::string& n) { return !n.ends_with(".jpg"); });
    std::sort(there.begin(), there.end());
    QCOMPARE(there, expected);
    if (how == "whole") {
        QVERIFY(fx.errors.empty());
        QCOMPARE(fx.items(), expected);
        return;
    }
    // Not read again: the list still shows the old names.
    QCOMPARE(fx.items(), files);
    if (how == "refused") {
        QCOMPARE(fx.errors, Names{quill::app::ComposeErrorText(quill::ioErrorMessage(183))});
        return;
    }
    QVERIFY(fx.errors.empty());
    const auto* marks = f.findChild<quill::app::PreviewMarks*>();
    QVERIFY(quill::testing::marksSettled(f));
    const auto refused = marks->refusals();
    QCOMPARE(int(refused.size()), renamed);
    for (int i = 0; i < renamed; ++i)
        QCOMPARE(refused[size_t(i)].code, quill::winerr::fileNotFound);
}

// Closed while file 2 moves, the program stops the rename after that file,
// asks nothing, shows nothing, and ends with 0. The closes a window manager
// sends are tested through one (tests/window/window_manager.py).
void TestSlowShare::closeDuringRename() {
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    const Names files = pages(10);
    QVERIFY(fill(share, files));
    share.setDelay(30);
    WindowFixture fx({.show = false, .templates = false, .folder = share.path()});
    QVERIFY(fx.ready());
    quill::testing::BoxCloser boxes;
    auto& app = *static_cast<quill::app::TApplication*>(QCoreApplication::instance());
    app.CreateForm();
    quill::app::TForm1& f = *app.mainWindow();
    QTimer::singleShot(0, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QVERIFY(QTest::qWaitFor(
            [&] { return f.FileListBox1->list().shown() && f.commandRunner().idle(); }));
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        const auto moves = share.count("renameat2");
        whenever([&] {
            if (share.count("renameat2") < moves + 3) return false;
            f.close();
            return true;
        });
        QTest::mouseClick(f.Button2, Qt::LeftButton);
    });
    QCOMPARE(app.Run(), 0);
    QVERIFY(!f.isVisible());
    QCOMPARE(boxes.shown, 0);
    QVERIFY(fx.errors.empty());
    QCOMPARE(renamedIn(share, files), 3);
}

void TestSlowShare::toggle_data() {
    QTest::addColumn<bool>("untyped");
    QTest::addColumn<bool>("stop");
    QTest::newRow("types told") << false << false;
    QTest::newRow("types not told (gvfs)") << true << false;
    QTest::newRow("types not told, stopped") << true << true;
}

// The show-all toggle lists on the worker thread; a share that tells no types
// has every entry looked up, many at once; a listing stopped keeps the last
// good items, and the check box its new state.
void TestSlowShare::toggle() {
    QFETCH(bool, untyped);
    QFETCH(bool, stop);
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    const Names files = pages(stop ? 99 : 40);
    QVERIFY(fill(share, files));
    QVERIFY(QDir().mkdir(QFile::decodeName((share.source() + "/sub.jpg").c_str())));
    share.setUntyped(untyped);
    const int delay = 30;
    share.setDelay(delay);
    WindowFixture fx({.templates = false, .folder = share.path()});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QCOMPARE(fx.items(), files);

    Heartbeat heart;
    QElapsedTimer clock;
    clock.start();
    const auto lookups = share.count("getattr");
    if (stop)
        whenever([&] {
            QDialog* box = progressBox();
            if (!box) return false;
            QTest::keyClick(box, Qt::Key_Escape);
            return true;
        });
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
    QVERIFY2(heart.longest < 1000, qPrintable(QString::number(heart.longest)));
    QVERIFY(f.CheckBox1->isChecked());
    QVERIFY(fx.errors.empty());
    if (stop) {
        QCOMPARE(fx.items(), files);
        QCOMPARE(f.FileListBox1->list().mask(), std::string(quill::filelist::allFilesMask));
        return;
    }
    Names all = files;
    all.insert(all.end(), {"memo2.txt", "memo3.txt", "notes.txt"});
    std::sort(all.begin(), all.end());
    QCOMPARE(fx.items(), all);
    // Two listings; untyped, each looks up every entry (the folder too), a
    // lookup and a getattr of `delay` each, many at once: well below the
    // time of one after the other.
    if (untyped) {
        const auto entries = qint64(all.size() + 1);
        QVERIFY(share.count("getattr") - lookups >= 2 * quint64(entries));
        const qint64 oneByOne = 2 * entries * 2 * delay;
        QVERIFY2(clock.elapsed() < oneByOne * 6 / 10,
                 qPrintable(QString("%1 ms, one by one %2 ms").arg(clock.elapsed()).arg(oneByOne)));
    }
}

// The save runs on the worker thread too; it cannot be stopped once it writes,
// so its box offers no stop; the confirmation follows.
void TestSlowShare::save() {
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    QVERIFY(fill(share, pages(3)));
    share.setDelay(100);
    WindowFixture fx({.templates = false, .folder = share.path()});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    f.Memo2->setLines({"scan"});
    Heartbeat heart;
    bool boxShown = false, stopOffered = true;
    whenever([&] {
        QDialog* box = progressBox();
        if (!box) return false;
        boxShown = boxText(box, quill::app::progressTextName) == "Сохранение шаблонов";
        stopOffered = box->findChild<QPushButton*>(quill::app::progressStopName)->isEnabled();
        QTest::keyClick(box, Qt::Key_Escape); // does nothing
        return true;
    });
    std::string confirmation;
    quill::testing::onNextBox([&](QMessageBox* box) {
        confirmation = quill::testing::bytesOf(box->text());
        box->accept();
    });
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QVERIFY2(heart.longest < 1000, qPrintable(QString::number(heart.longest)));
    QVERIFY(boxShown);
    QVERIFY(!stopOffered);
    QCOMPARE(confirmation, std::string("Выполнено"));
    QVERIFY(fx.errors.empty());
    QCOMPARE(quill::testing::readAll(share.source() + "/memo2.txt"), std::string("scan\r\n"));
}

QUILL_WINDOW_TEST_MAIN(TestSlowShare)
#include "tst_slow_share.moc"
