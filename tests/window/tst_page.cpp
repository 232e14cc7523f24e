// The page window on the real widgets: F3 and the context menus open it
// without taking the focus, it follows the line under the cursor (or the
// list's current item), shows every kind of scan upright or one sentence
// instead, zooms, turns pages, waits for a command, and tells a screen
// reader what it shows.
#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "app/page/page_view.h"
#include "app/page/page_window.h"
#include "app/title.h"
#include "app/widgets/display_text.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/page_images.h"
#include "tests/support/window_fixture.h"

using quill::app::DisplayText;
using quill::app::PageView;
using quill::app::PageWindow;
using quill::testing::WindowFixture;
namespace page = quill::page;

namespace {

void putCursorOn(QPlainTextEdit& memo, int line) {
    QTextCursor c(memo.document()->findBlockByNumber(line));
    memo.setTextCursor(c);
}

// Activates a window and waits until the application has it as active.
[[nodiscard]] bool activate(QWidget* w) {
    w->activateWindow();
    return QTest::qWaitFor([w] { return QApplication::activeWindow() == w; });
}

// Shows the page window by F3 in Memo1 and waits for its page.
PageWindow* openPage(WindowFixture& fx) {
    auto& f = fx.form();
    if (!activate(&f)) return nullptr;
    f.Memo1->setFocus();
    QTest::keyClick(f.Memo1, Qt::Key_F3);
    PageWindow* w = f.pageWindow();
    if (!w || !QTest::qWaitForWindowExposed(w)) return nullptr;
    // The main window keeps (or gets back) the activation.
    if (!QTest::qWaitFor([&f] { return QApplication::activeWindow() == &f; })) return nullptr;
    QTest::qWait(20);
    return w;
}

[[nodiscard]] bool settled(PageWindow* w) {
    return QTest::qWaitFor([w] { return w->settled(); }, 20000);
}

// Which corner of the picture holds the marker (the red/dark square the
// test page has in its stored top-left corner): "TL", "TR", "BL", "BR".
QString markerCorner(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int dx = std::max(1, rgb.width() / 20), dy = std::max(1, rgb.height() / 20);
    const auto dark = [&](int x, int y) { return qGreen(rgb.pixel(x, y)) < 100; };
    QString found;
    if (dark(dx, dy)) found += QStringLiteral("TL");
    if (dark(rgb.width() - 1 - dx, dy)) found += QStringLiteral("TR");
    if (dark(dx, rgb.height() - 1 - dy)) found += QStringLiteral("BL");
    if (dark(rgb.width() - 1 - dx, rgb.height() - 1 - dy)) found += QStringLiteral("BR");
    return found;
}

std::string jpegOf(int w, int h, int orientation = 0) {
    return quill::testing::jpegBytes(quill::testing::testPage(w, h, 3), orientation);
}

std::string tiffOf(int w, int h, uint16_t compression, int channels = 1, int pages = 1) {
    std::vector<page::Picture> all;
    for (int k = 0; k < pages; ++k)
        all.push_back(quill::testing::testPage(w + 10 * k, h, channels, channels == 1));
    return quill::testing::tiffBytes(all, compression);
}

// A JPEG whose frame header claims width × height (the data is a small page's).
std::string jpegClaiming(int width, int height) {
    std::string bytes = jpegOf(64, 48);
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
        if (uint8_t(bytes[i]) == 0xFF && uint8_t(bytes[i + 1]) == 0xC0) {
            bytes[i + 5] = char(height >> 8), bytes[i + 6] = char(height & 0xFF);
            bytes[i + 7] = char(width >> 8), bytes[i + 8] = char(width & 0xFF);
            break;
        }
    return bytes;
}

} // namespace

class TestPage : public QObject {
    Q_OBJECT
private slots:
    void opensWithoutTheFocusAndCloses();
    void contextMenusOfferIt();
    void followsTheLineAndTheList();
    void kinds_data();
    void kinds();
    void turnsPages();
    void zooms();
    void keepsSizeAndPlace();
    void waitsForACommandThenFollows();
    void waitsWhileARenameRunsOnAShare();
    void slowFileShowsLoading();
    void newestRequestWins();
    void showsPagesWhileKeysOutrunTheDecoder();
    void onWayland();
};

void TestPage::opensWithoutTheFocusAndCloses() {
    WindowFixture fx({.files = {"a_1_2.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    PageWindow* w = openPage(fx);
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(f.ShowPageAction->isChecked());
    // The arrow keys still walk the lines of the main window.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.Memo1));
    QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&f));
    // F3 in the main window closes it again; F3 or Escape in it, or its
    // close button, do too.
    QTest::keyClick(f.Memo1, Qt::Key_F3);
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(!f.ShowPageAction->isChecked());
    for (const int key : {int(Qt::Key_F3), int(Qt::Key_Escape), 0}) {
        QTest::keyClick(f.Memo1, Qt::Key_F3);
        QTRY_VERIFY(w->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&f));
        QTest::qWait(20);
        QVERIFY(activate(w));
        if (key)
            QTest::keyClick(w->view(), Qt::Key(key));
        else
            QVERIFY(w->close());
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(!f.ShowPageAction->isChecked());
        QVERIFY(activate(&f));
        f.Memo1->setFocus();
    }
    QVERIFY(fx.errors.empty());
}

void TestPage::contextMenusOfferIt() {
    WindowFixture fx({.files = {"a_1_2.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    // The list's menu is made of its actions.
    QCOMPARE(f.FileListBox1->contextMenuPolicy(), Qt::ActionsContextMenu);
    QVERIFY(f.FileListBox1->actions().contains(f.ShowPageAction));
    QCOMPARE(f.ShowPageAction->text(), QStringLiteral("Показать страницу"));
    QCOMPARE(f.ShowPageAction->shortcut(), QKeySequence(Qt::Key_F3));
    // The preview box's menu: its own items, then this one; choosing it opens the page.
    QStringList items;
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
            items << a->text();
        f.ShowPageAction->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            f.Memo1->viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(f.Memo1, &event);
    QVERIFY2(items.contains(QStringLiteral("Показать страницу")), qPrintable(items.join('|')));
    QVERIFY(items.size() > 3); // the box's own items stay
    QVERIFY(f.pageWindow() && f.pageWindow()->isVisible());
}

void TestPage::followsTheLineAndTheList() {
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    fx.touch("a_1_2.jpg", jpegOf(60, 80));
    fx.touch("b_3_4.tif", tiffOf(90, 60, COMPRESSION_CCITTFAX4));
    fx.touch("c_5_6.jpg", jpegOf(70, 70));
    QVERIFY(fx.open());
    auto& f = fx.form();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    f.Memo1->add("an extra line");
    PageWindow* w = openPage(fx);
    QVERIFY(w);
    const QString title = DisplayText(quill::app::Title());

    struct Step {
        int line;
        const char* file;
        const char* newName;
        QSize size;
    };
    for (const Step s :
         {Step{1, "b_3_4.tif", "k03_4.jpg", {90, 60}}, Step{0, "a_1_2.jpg", "k01_2.jpg", {60, 80}},
          Step{2, "c_5_6.jpg", "k05_6.jpg", {70, 70}}}) {
        putCursorOn(*f.Memo1, s.line);
        QVERIFY(settled(w));
        QCOMPARE(w->line(), s.line);
        QCOMPARE(w->windowTitle(), QString::fromLatin1(s.file) + QStringLiteral(" — ") + title);
        QCOMPARE(w->newNameLabel()->text(), QString::fromLatin1(s.newName));
        QVERIFY(w->view()->showsPage());
        // Named by its title; described by file, page and size.
        QCOMPARE(w->view()->accessibleName(), w->windowTitle());
        QCOMPARE(w->view()->accessibleDescription(),
                 QStringLiteral("%1, страница 1 из 1, %2 × %3 точек")
                     .arg(QString::fromLatin1(s.file))
                     .arg(s.size.width())
                     .arg(s.size.height()));
    }
    // A line past the last file has none.
    putCursorOn(*f.Memo1, 3);
    QVERIFY(settled(w));
    QVERIFY(!w->view()->showsPage());
    QCOMPARE(w->view()->text(), QStringLiteral("У строки 4 нет файла: в списке 3 файла."));
    QCOMPARE(w->newNameLabel()->text(), QStringLiteral("an extra line"));
    QCOMPARE(w->windowTitle(), title);
    // Typing a new name shows at once.
    putCursorOn(*f.Memo1, 0);
    QTest::keyClick(f.Memo1, Qt::Key_End);
    QTest::keyClicks(f.Memo1, "x");
    QCOMPARE(w->newNameLabel()->text(), QStringLiteral("k01_2.jpgx"));
    // With the focus in the list: its current item, as it moves.
    f.FileListBox1->setFocus();
    f.FileListBox1->setCurrentIndex(f.FileListBox1->model()->index(2, 0));
    QVERIFY(settled(w));
    QCOMPARE(w->line(), 2);
    QTest::keyClick(f.FileListBox1, Qt::Key_Up);
    QVERIFY(settled(w));
    QCOMPARE(w->line(), 1);
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("b_3_4.tif")));
    QVERIFY(fx.errors.empty());
}

void TestPage::kinds_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("sentence"); // empty: the page shows
    QTest::addColumn<QSize>("size");       // upright
    QTest::addColumn<QString>("marker");   // the corner the stored top-left lands in
    QTest::addColumn<int>("pages");

    const QString none;
    // EXIF orientations: the stored top-left corner, and the page's size,
    // where the reader sees them.
    const char* corners[] = {"TL", "TL", "TR", "BR", "BL", "TL", "TR", "BR", "BL"};
    for (int o = 0; o <= 8; ++o)
        QTest::addRow("JPEG, EXIF orientation %d", o)
            << jpegOf(80, 40, o) << none << (o >= 5 ? QSize(40, 80) : QSize(80, 40))
            << QString::fromLatin1(corners[o]) << 1;
    QTest::newRow("JPEG, grey") << quill::testing::jpegBytes(quill::testing::testPage(50, 70, 1))
                                << none << QSize(50, 70) << "TL" << 1;
    QTest::newRow("JPEG, progressive")
        << quill::testing::jpegBytes(quill::testing::testPage(50, 70, 3), 0, 85, true) << none
        << QSize(50, 70) << "TL" << 1;
    QTest::newRow("TIFF, G4") << tiffOf(200, 100, COMPRESSION_CCITTFAX4) << none << QSize(200, 100)
                              << "TL" << 1;
    QTest::newRow("TIFF, G3") << tiffOf(200, 100, COMPRESSION_CCITTFAX3) << none << QSize(200, 100)
                              << "TL" << 1;
    QTest::newRow("TIFF, LZW colour")
        << tiffOf(120, 90, COMPRESSION_LZW, 3) << none << QSize(120, 90) << "TL" << 1;
    QTest::newRow("TIFF, Deflate grey")
        << tiffOf(120, 90, COMPRESSION_ADOBE_DEFLATE, 1) << none << QSize(120, 90) << "TL" << 1;
    QTest::newRow("TIFF, JPEG colour")
        << tiffOf(128, 96, COMPRESSION_JPEG, 3) << none << QSize(128, 96) << "TL" << 1;
    QTest::newRow("TIFF, none") << tiffOf(64, 64, COMPRESSION_NONE, 3) << none << QSize(64, 64)
                                << "TL" << 1;
    QTest::newRow("TIFF, orientation 6")
        << quill::testing::tiffBytes({quill::testing::testPage(80, 40, 1, true)},
                                     COMPRESSION_CCITTFAX4, 6)
        << none << QSize(40, 80) << "TR" << 1;
    QTest::newRow("TIFF, three pages")
        << tiffOf(100, 80, COMPRESSION_CCITTFAX4, 1, 3) << none << QSize(100, 80) << "TL" << 3;

    const std::string good = jpegOf(300, 200);
    std::string damaged = good;
    for (size_t i = damaged.size() / 3; i < damaged.size() * 2 / 3; i += 7)
        damaged[i] = char(0xFF);
    QTest::newRow("damaged JPEG") << damaged
                                  << QString::fromStdString(failureText(page::Failure::Damaged))
                                  << QSize() << none << 1;
    QTest::newRow("JPEG cut short")
        << good.substr(0, good.size() / 2)
        << QString::fromStdString(failureText(page::Failure::CutShort)) << QSize() << none << 1;
    const std::string tiff = tiffOf(300, 300, COMPRESSION_LZW, 3);
    QTest::newRow("TIFF cut short")
        << tiff.substr(0, tiff.size() / 2)
        << QString::fromStdString(failureText(page::Failure::CutShort)) << QSize() << none << 1;
    QTest::newRow("not an image") << std::string("Hello, this is a text file.\n")
                                  << QString::fromStdString(failureText(page::Failure::NotImage))
                                  << QSize() << none << 1;
    QTest::newRow("empty file") << std::string()
                                << QStringLiteral("Файл пуст: в нём нет изображения.") << QSize()
                                << none << 1;
    QTest::newRow("huge JPEG") << jpegClaiming(65000, 65000)
                               << QString::fromStdString(
                                      failureText(page::Failure::TooLarge, "65000 × 65000 точек"))
                               << QSize() << none << 1;
    QTest::newRow("gone") << std::string("gone")
                          << QString::fromStdString(failureText(page::Failure::Gone)) << QSize()
                          << none << 1;
}

void TestPage::kinds() {
    QFETCH(std::string, bytes);
    QFETCH(QString, sentence);
    QFETCH(QSize, size);
    QFETCH(QString, marker);
    QFETCH(int, pages);
    const bool gone = bytes == "gone";
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    fx.touch("scan.jpg", bytes);
    QVERIFY(fx.open());
    if (gone) QVERIFY(QFile::remove(QStringLiteral("scan.jpg")));
    quill::testing::BoxCloser boxes;
    PageWindow* w = openPage(fx);
    QVERIFY(w);
    QVERIFY(settled(w));
    // Never a message box: the sentence stands in the view, and the
    // commands go on.
    QCOMPARE(boxes.shown, 0);
    QVERIFY(fx.errors.empty());
    if (!sentence.isEmpty()) {
        QVERIFY(!w->view()->showsPage());
        QCOMPARE(w->view()->text(), sentence);
        QCOMPARE(w->view()->accessibleDescription(), QStringLiteral("scan.jpg: ") + sentence);
        QTest::mouseClick(fx.form().Button1, Qt::LeftButton);
        QCOMPARE(fx.form().Memo1->count(), 1);
        return;
    }
    QVERIFY2(w->view()->showsPage(), qPrintable(w->view()->text()));
    QCOMPARE(w->pages(), pages);
    const QImage& picture = w->view()->picture();
    // Upright: the picture's proportions and the marker's corner.
    QCOMPARE(picture.width() * size.height() / size.width(), picture.height());
    QCOMPARE(markerCorner(picture), marker);
    QVERIFY(w->view()->accessibleDescription().endsWith(
        QStringLiteral("%1 × %2 точек").arg(size.width()).arg(size.height())));
    QCOMPARE(w->pageLabel()->text(),
             pages > 1 ? QStringLiteral("страница 1 из %1").arg(pages) : QString());
}

void TestPage::turnsPages() {
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    fx.touch("book.tif", tiffOf(100, 80, COMPRESSION_CCITTFAX4, 1, 3));
    fx.touch("one.tif", tiffOf(100, 80, COMPRESSION_LZW));
    QVERIFY(fx.open());
    PageWindow* w = openPage(fx);
    QVERIFY(w && settled(w));
    QVERIFY(activate(w));
    // Pages of 100, 110 and 120 pixels' width.
    for (const auto& [key, page] : std::vector<std::pair<Qt::Key, int>>{{Qt::Key_PageDown, 1},
                                                                        {Qt::Key_PageDown, 2},
                                                                        {Qt::Key_PageDown, 2},
                                                                        {Qt::Key_PageUp, 1},
                                                                        {Qt::Key_PageUp, 0},
                                                                        {Qt::Key_PageUp, 0}}) {
        QTest::keyClick(w->view(), key);
        QVERIFY(settled(w));
        QCOMPARE(w->page(), page);
        QCOMPARE(w->pageLabel()->text(), QStringLiteral("страница %1 из 3").arg(page + 1));
        QVERIFY(w->view()->accessibleDescription().contains(
            QStringLiteral("страница %1 из 3, %2 × 80 точек").arg(page + 1).arg(100 + 10 * page)));
    }
    // Another file starts at its first page, and says nothing of pages.
    QTest::keyClick(w->view(), Qt::Key_PageDown);
    QVERIFY(settled(w));
    QVERIFY(activate(&fx.form()));
    fx.form().FileListBox1->setFocus();
    fx.form().FileListBox1->setCurrentIndex(fx.form().FileListBox1->model()->index(1, 0));
    QVERIFY(settled(w));
    QCOMPARE(w->page(), 0);
    QCOMPARE(w->pageLabel()->text(), QString());
}

void TestPage::zooms() {
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    fx.touch("a.jpg", jpegOf(1600, 2000));
    QVERIFY(fx.open());
    PageWindow* w = openPage(fx);
    QVERIFY(w && settled(w));
    PageView* v = w->view();
    // Fit: the whole page within the view, touching two of its sides.
    const QRect fit = v->pageRect();
    QVERIFY(v->viewport()->rect().contains(fit));
    QVERIFY(fit.width() == v->viewport()->width() || fit.height() == v->viewport()->height());
    // Decoded no smaller than it is shown, in the screen's own pixels (at
    // QT_SCALE_FACTOR=1.25 too), yet reduced: a 1/2 or 1/4 of the JPEG.
    QVERIFY(v->picture().width() >= int(fit.width() * v->devicePixelRatioF()) - 1);
    QVERIFY(v->picture().width() < 1600);
    QTest::keyClick(v, Qt::Key_Plus);
    QCOMPARE(v->zoom(), 1.25);
    QTest::keyClick(v, Qt::Key_Plus);
    QVERIFY(settled(w));
    QVERIFY(v->pageRect().width() > v->viewport()->width());
    QVERIFY(v->verticalScrollBar()->maximum() > 0);
    // Decoded finer for the closer look.
    QVERIFY(v->picture().width() >= v->pageRect().width() * v->devicePixelRatioF() * 0.99 ||
            v->picture().width() == 1600);
    QTest::keyClick(v, Qt::Key_0);
    QCOMPARE(v->zoom(), 1.0);
    QTRY_COMPARE(v->pageRect(), fit);
    QTest::keyClick(v, Qt::Key_Minus);
    QVERIFY(v->zoom() < 1.0);
    QTest::keyClick(v, Qt::Key_Asterisk);
    QCOMPARE(v->zoom(), 1.0);
    // Ctrl and the wheel.
    const QPointF at(20, 20);
    QWheelEvent up(at, v->viewport()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v->viewport(), &up);
    QCOMPARE(v->zoom(), 1.25);
    QWheelEvent down(at, v->viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v->viewport(), &down);
    QCOMPARE(v->zoom(), 1.0);
}

void TestPage::keepsSizeAndPlace() {
    WindowFixture fx({.files = {"a.jpg"}});
    QVERIFY(fx.ready());
    PageWindow* w = openPage(fx);
    QVERIFY(w);
    w->resize(420, 500);
    w->move(40, 30);
    QTRY_COMPARE(w->size(), QSize(420, 500));
    const QRect before = w->geometry();
    QTest::keyClick(fx.form().Memo1, Qt::Key_F3);
    QTRY_VERIFY(!w->isVisible());
    QTest::keyClick(fx.form().Memo1, Qt::Key_F3);
    QTRY_VERIFY(w->isVisible());
    QCOMPARE(w->geometry(), before);
}

void TestPage::waitsForACommandThenFollows() {
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    fx.touch("a_1_2.jpg", jpegOf(60, 80));
    fx.touch("b_3_4.jpg", jpegOf(80, 60));
    QVERIFY(fx.open());
    auto& f = fx.form();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    PageWindow* w = openPage(fx);
    QVERIFY(w && settled(w));
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("a_1_2.jpg")));
    // The rename: the page of the line is the file under its new name.
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QTRY_VERIFY(fx.form().commandRunner().idle());
    QCOMPARE(fx.items(), (std::vector<std::string>{"k01_2.jpg", "k03_4.jpg"}));
    QVERIFY(settled(w));
    QTRY_VERIFY(w->windowTitle().startsWith(QStringLiteral("k01_2.jpg")));
    QVERIFY(w->view()->showsPage());
    QVERIFY(fx.errors.empty());
}

// On a share that answers every operation 30 ms late the rename runs beside
// the window for a while: the cursor moved meanwhile is followed only once
// it has ended, in the new list.
void TestPage::waitsWhileARenameRunsOnAShare() {
    quill::testing::FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    for (int i = 1; i <= 4; ++i)
        QVERIFY(quill::testing::writeFile(share.source() + "/s_" + std::to_string(i) + "_1.jpg",
                                          jpegOf(40 + i, 60)));
    QVERIFY(quill::testing::writeFile(share.source() + "/memo2.txt", "ucheta\r\n"));
    QVERIFY(quill::testing::writeFile(share.source() + "/memo3.txt", "list_ucheta\r\n"));
    WindowFixture fx({.templates = false, .folder = share.path()});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QVERIFY(quill::testing::marksSettled(f));
    PageWindow* w = openPage(fx);
    QVERIFY(w && settled(w));
    QCOMPARE(w->line(), 0);
    share.setDelay(30);
    bool moved = false, waited = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (moved || f.commandRunner().idle()) return;
        moved = true;
        putCursorOn(*f.Memo1, 2);
        waited = w->line() == 0 && w->windowTitle().startsWith(QStringLiteral("s_1_1.jpg"));
    });
    during.start(5);
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(fx.form().commandRunner().idle(), 30000);
    during.stop();
    QVERIFY(moved);
    QVERIFY(waited);
    QCOMPARE(fx.items(),
             (std::vector<std::string>{"k01_1.jpg", "k02_1.jpg", "k03_1.jpg", "k04_1.jpg"}));
    QTRY_COMPARE(w->line(), 2);
    QVERIFY(settled(w));
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("k03_1.jpg")));
    QVERIFY(w->view()->showsPage());
    QVERIFY(fx.errors.empty());
}

void TestPage::slowFileShowsLoading() {
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    fx.touch("a.jpg", jpegOf(60, 80));
    fx.touch("b.jpg", jpegOf(80, 60));
    fx.touch("c.jpg", jpegOf(70, 70));
    QVERIFY(fx.open());
    auto& f = fx.form();
    PageWindow* w = openPage(fx);
    QVERIFY(w && settled(w));
    // A share that answers only when the test lets it.
    auto answer = std::make_shared<std::atomic<bool>>(false);
    w->loader().open = [answer](const std::string& file) -> std::unique_ptr<page::ByteSource> {
        for (int i = 0; i < 1000 && !*answer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::make_unique<page::FileSource>(file);
    };
    w->loader().forget();
    QVERIFY(activate(&f));
    f.FileListBox1->setFocus();
    f.FileListBox1->setCurrentIndex(f.FileListBox1->model()->index(1, 0));
    QTRY_COMPARE(w->view()->text(), QStringLiteral("Загрузка…"));
    QCOMPARE(w->view()->accessibleDescription(), QStringLiteral("b.jpg: Загрузка…"));
    // The main window answers meanwhile: the title follows at once.
    QTest::keyClick(f.FileListBox1, Qt::Key_Down);
    QCOMPARE(f.FileListBox1->currentIndex().row(), 2);
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("c.jpg")));
    *answer = true;
    QVERIFY(settled(w));
    QVERIFY(w->view()->showsPage());
    QCOMPARE(w->shownLine(), 2);
}

void TestPage::newestRequestWins() {
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    for (int i = 0; i < 8; ++i)
        fx.touch("p" + std::to_string(i) + ".jpg", jpegOf(60 + i, 80));
    QVERIFY(fx.open());
    auto& f = fx.form();
    PageWindow* w = openPage(fx);
    QVERIFY(w && settled(w));
    auto opened = std::make_shared<std::vector<std::string>>();
    auto lock = std::make_shared<std::mutex>();
    w->loader().open = [opened,
                        lock](const std::string& file) -> std::unique_ptr<page::ByteSource> {
        {
            std::lock_guard guard(*lock);
            opened->push_back(file);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return std::make_unique<page::FileSource>(file);
    };
    w->loader().forget();
    f.FileListBox1->setFocus();
    // Down through the list faster than the files open.
    for (int i = 1; i < 8; ++i)
        QTest::keyClick(f.FileListBox1, Qt::Key_Down);
    QVERIFY(settled(w));
    QCOMPARE(w->line(), 7);
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("p7.jpg")));
    QCOMPARE(w->view()->pageRect().isEmpty(), false);
    // The lines passed over were dropped: the one being read while the keys
    // came, then the last line and its neighbour; not one file per line.
    std::lock_guard guard(*lock);
    QVERIFY2(opened->size() <= 3, qPrintable(QString::number(opened->size())));
    QVERIFY(std::find(opened->begin(), opened->end(), "p7.jpg") != opened->end());
}

// Each file opens only when the next key comes, so every decode takes
// longer than the keys' pace, on any machine: the view still shows pages of
// the lines passed over, not the first one until the keys stop.
void TestPage::showsPagesWhileKeysOutrunTheDecoder() {
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    constexpr int lines = 24;
    for (int i = 0; i < lines; ++i)
        fx.touch("q" + std::to_string(100 + i) + ".jpg", jpegOf(60 + i, 80));
    QVERIFY(fx.open());
    auto& f = fx.form();
    PageWindow* w = openPage(fx);
    QVERIFY(w && settled(w));
    auto presses = std::make_shared<std::atomic<int>>(0);
    auto opens = std::make_shared<std::atomic<int>>(0);
    w->loader().open = [presses,
                        opens](const std::string& file) -> std::unique_ptr<page::ByteSource> {
        const int at = *presses;
        ++*opens;
        for (int i = 0; i < 2000 && *presses == at; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::make_unique<page::FileSource>(file);
    };
    w->loader().forget();
    QVERIFY(activate(&f));
    f.FileListBox1->setFocus();
    std::set<int> seen;
    const auto c = connect(w->view(), &PageView::painted, [&] {
        if (w->view()->showsPage()) seen.insert(w->shownLine());
    });
    for (int i = 1; i < lines; ++i) {
        const int before = *opens;
        // The key's request is made before the file being opened answers.
        QTest::keyClick(f.FileListBox1, Qt::Key_Down);
        ++*presses;
        // The next key only once a decode has begun since this one.
        QVERIFY(QTest::qWaitFor([&] { return *opens > before; }, 5000));
    }
    disconnect(c);
    *presses = 1 << 20;
    QVERIFY(settled(w));
    QCOMPARE(w->shownLine(), lines - 1);
    const auto passed = std::count_if(seen.begin(), seen.end(),
                                      [](int line) { return line > 0 && line < lines - 1; });
    QVERIFY2(passed >= lines / 4, qPrintable(QString::number(passed)));
    QVERIFY(fx.errors.empty());
}

QUILL_WINDOW_TEST_MAIN(TestPage)
#include "tst_page.moc"

// Under a Wayland compositor the program learns no window's place, so the
// page window opens at its own size wherever the main window stands, and
// keeps the size a user gives it from one showing to the next. Headless
// weston activates no window, so the action stands in for its F3.
void TestPage::onWayland() {
    if (!QGuiApplication::platformName().startsWith("wayland"))
        QSKIP("runs on the wayland platform only");
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    fx.touch("scan.jpg", jpegOf(600, 800));
    QVERIFY(fx.open());
    auto& f = fx.form();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    f.ShowPageAction->trigger();
    PageWindow* w = f.pageWindow();
    QVERIFY(w && QTest::qWaitForWindowExposed(w));
    QVERIFY(settled(w));
    QVERIFY2(w->view()->showsPage(), qPrintable(w->view()->text()));
    const QRect room = w->screen()->availableGeometry();
    QCOMPARE(w->size(), QSize(std::min(560, room.width()), std::min(760, room.height() - 40)));
    QCOMPARE(f.size(), QSize(763, 405));
    w->resize(420, 500);
    QTRY_COMPARE(w->size(), QSize(420, 500));
    f.ShowPageAction->trigger();
    QTRY_VERIFY(!w->isVisible());
    f.ShowPageAction->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE(w->size(), QSize(420, 500));
    QCOMPARE(f.size(), QSize(763, 405));
    QVERIFY(settled(w));
    QVERIFY(w->view()->showsPage());
    QVERIFY(fx.errors.empty());
}
