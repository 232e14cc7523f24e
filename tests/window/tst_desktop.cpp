// The window on the desktops people run: rows of the list and the preview
// side by side, captions readable on any palette, every style, screen
// readers and the keyboard. ctest runs it at several QT_SCALE_FACTOR values.
#include <QAccessible>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPalette>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QWindow>
#include <cmath>

#include "app/desktop/readable_text.h"
#include "app/error_display.h"
#include "app/form1.h"
#include "app/title.h"
#include "tests/support/window_fixture.h"

using quill::testing::WindowFixture;

namespace {

// The rows of a strip of the picture that hold dark pixels, as runs
// [first, last] in device pixels.
std::vector<std::pair<int, int>> inkRuns(const QImage& img, int left, int right, int top,
                                         int bottom) {
    std::vector<std::pair<int, int>> runs;
    for (int y = top; y < bottom; ++y) {
        bool ink = false;
        for (int x = left; x < right && !ink; ++x)
            ink = qGray(img.pixel(x, y)) < 110;
        if (!ink) continue;
        if (!runs.empty() && runs.back().second == y - 1)
            runs.back().second = y;
        else
            runs.emplace_back(y, y);
    }
    return runs;
}

// A desktop palette of light text on dark grey, as dark themes have.
QPalette darkPalette(QColor text) {
    QPalette p;
    const QColor window(53, 53, 53), base(42, 42, 42);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Text, text);
    }
    return p;
}

// The highest contrast between a pixel of the widget's caption area in the
// picture and the widget's background there: the text's own colour, where
// its strokes are solid.
double captionContrast(const QImage& img, QWidget& form, QWidget& w, QColor background) {
    const qreal dpr = img.devicePixelRatio();
    const QPoint at = w.mapTo(&form, QPoint(0, 0));
    double best = 1;
    // Right of the box, over the whole height.
    for (int x = int((at.x() + 20) * dpr); x < int((at.x() + w.width() - 2) * dpr); ++x)
        for (int y = int(at.y() * dpr); y < int((at.y() + w.height()) * dpr); ++y)
            best = std::max(best, quill::app::ContrastRatio(img.pixelColor(x, y), background));
    return best;
}

std::vector<std::string> sampleNames(int n) {
    // Capitals, descenders and underscores: the full height of a row.
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back("Pg_" + std::to_string(100000 + i) + "_jq.jpg");
    return names;
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    void rowsSideBySide_data();
    void rowsSideBySide();
    void framesWhole();
    void captionsReadable_data();
    void captionsReadable();
    void redCaptionReadable_data();
    void redCaptionReadable();
    void stylesFit_data();
    void stylesFit();
    void screenReaderNames();
    void screenReaderEditsOnlyWhenTakingInput();
    void returnClicksButton_data();
    void returnClicksButton();
    void waylandFixedSize();
    void messageBoxesShowCaptions();
};

void TestDesktop::rowsSideBySide_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("font");   // at 12 px, its own lines would be 14 apart
    QTest::addColumn<int>("scrolledTo"); // the first row shown; -1: as far as each box goes
    QTest::newRow("30") << 30 << QString() << 0;
    QTest::newRow("100,000") << 100000 << QString() << 0;
    QTest::newRow("100,000, scrolled to row 500") << 100000 << QString() << 500;
    QTest::newRow("30, scrolled to the end") << 30 << QString() << -1;
    QTest::newRow("30, a taller font") << 30 << QString("DejaVu Sans") << 0;
}

// Row k of the list and line k of the preview stand at the same height, 13
// layout pixels apart, and their text is drawn whole: the ink of each row in
// the picture spans the same device pixels in both boxes. Scrolled by their
// scroll bars, both boxes show their first row where row 0 stood, and both
// end at the same row.
void TestDesktop::rowsSideBySide() {
    QFETCH(int, files);
    QFETCH(QString, font);
    QFETCH(int, scrolledTo);
    const std::vector<std::string> names = sampleNames(files);
    WindowFixture fx({.files = names});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    if (!font.isEmpty()) {
        QFont taller(font);
        taller.setPixelSize(12);
        f.FileListBox1->setFont(taller);
        f.Memo1->setFont(taller);
        QVERIFY(QFontMetrics(taller).height() > 13);
    }
    QCOMPARE(f.FileListBox1->model()->rowCount(), files);
    f.Memo1->setLines(names);
    QVERIFY(quill::testing::marksSettled(f));
    f.Button1->setFocus(); // no focus frame in either box
    QApplication::processEvents();

    const int rows = f.FileListBox1->viewport()->height() / 13;
    QVERIFY(rows >= 25);
    const auto rowTop = [&](int k) {
        const QRect item = f.FileListBox1->visualRect(f.FileListBox1->model()->index(k, 0));
        return f.FileListBox1->viewport()->mapTo(&f, item.topLeft()).y();
    };
    const int restTop = rowTop(0);
    QScrollBar* listBar = f.FileListBox1->verticalScrollBar();
    QScrollBar* memoBar = f.Memo1->verticalScrollBar();
    if (scrolledTo < 0) {
        QCOMPARE(memoBar->maximum(), listBar->maximum());
        QCOMPARE(listBar->maximum(), files + 1 - rows); // to the preview's empty last line
    }
    const int firstRow = scrolledTo < 0 ? listBar->maximum() : scrolledTo;
    listBar->setValue(firstRow);
    memoBar->setValue(firstRow);
    QApplication::processEvents();
    QCOMPARE(f.FileListBox1->indexAt(QPoint(1, 1)).row(), firstRow);
    QCOMPARE(f.Memo1->cursorForPosition(QPoint(1, 1)).blockNumber(), firstRow);
    QCOMPARE(rowTop(firstRow), restTop);

    const QTextBlock first = f.Memo1->document()->findBlockByNumber(firstRow);
    QTextBlock block = first;
    const int shown = std::min(rows, files - firstRow); // rows of names
    for (int k = firstRow; k < firstRow + shown; ++k, block = block.next()) {
        const QRect item = f.FileListBox1->visualRect(f.FileListBox1->model()->index(k, 0));
        const QPoint itemTop = f.FileListBox1->viewport()->mapTo(&f, item.topLeft());
        const QRect line = f.Memo1->cursorRect(QTextCursor(block));
        const QPoint lineTop = f.Memo1->viewport()->mapTo(&f, line.topLeft());
        QCOMPARE(item.height(), 13);
        QVERIFY2(
            std::abs(itemTop.y() - lineTop.y()) <= 1,
            qPrintable(
                QString("row %1: list %2, preview %3").arg(k).arg(itemTop.y()).arg(lineTop.y())));
        if (k > firstRow) {
            const QRect previous = f.Memo1->cursorRect(QTextCursor(block.previous()));
            QCOMPARE(line.top() - previous.top(), 13);
        }
    }

    // A font taller than the pitch overlaps the next row (and the list clips
    // it): its ink cannot be compared, only where its rows stand.
    if (!font.isEmpty()) return;

    // The picture: the same runs of ink, row for row, within one device pixel.
    const QImage img = f.grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    // Both strips over the same heights: the rows that show in full.
    const QWidget* memoView = f.Memo1->viewport();
    const int top = memoView->mapTo(&f, QPoint(0, 0)).y();
    const int bottom =
        f.Memo1->viewport()->mapTo(&f, f.Memo1->cursorRect(QTextCursor(first)).topLeft()).y() +
        rows * 13;
    const auto strip = [&](QWidget* viewport) {
        const int left = viewport->mapTo(&f, QPoint(0, 0)).x();
        return inkRuns(img, int(std::ceil((left + 2) * dpr)), int((left + 120) * dpr),
                       int(std::ceil(top * dpr)), int(bottom * dpr));
    };
    const auto list = strip(f.FileListBox1->viewport());
    const auto memo = strip(f.Memo1->viewport());
    QCOMPARE(list.size(), memo.size());
    QCOMPARE(int(list.size()), shown);
    for (size_t k = 0; k < list.size(); ++k) {
        QVERIFY2(std::abs(list[k].first - memo[k].first) <= 1 &&
                     std::abs(list[k].second - memo[k].second) <= 1,
                 qPrintable(QString("ink of row %1: list %2-%3, preview %4-%5")
                                .arg(k)
                                .arg(list[k].first)
                                .arg(list[k].second)
                                .arg(memo[k].first)
                                .arg(memo[k].second)));
    }
}

// The boxes with scroll bars keep their whole frame: on the right and at the
// bottom, where the scroll bar meets it, the frame's colour shows as on the
// left, at every scale.
void TestDesktop::framesWhole() {
    WindowFixture fx({.files = sampleNames(40)});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QApplication::processEvents();
    const QImage img = f.grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    for (QWidget* box : std::initializer_list<QWidget*>{f.FileListBox1, f.Memo2, f.Memo3}) {
        const QRect r(box->mapTo(&f, QPoint(0, 0)), box->size());
        const int left = int(std::floor(r.left() * dpr));
        const int right = int(std::ceil((r.right() + 1) * dpr)) - 1;
        const int bottom = int(std::ceil((r.bottom() + 1) * dpr)) - 1;
        const int midY = int((r.top() + r.height() / 2) * dpr);
        const int barX = int((r.right() - 5) * dpr); // across the scroll bar
        const QRgb frame = img.pixel(left, midY);
        QVERIFY2(frame != img.pixel(left + int(4 * dpr), midY), qPrintable(box->objectName()));
        const auto has = [&](int x0, int x1, int y0, int y1) {
            for (int x = x0; x <= x1; ++x)
                for (int y = y0; y <= y1; ++y)
                    if (img.pixel(x, y) == frame) return true;
            return false;
        };
        // The list's right edge lies under Memo1's left one.
        if (box != f.FileListBox1)
            QVERIFY2(has(right - 1, right, midY, midY), qPrintable(box->objectName() + " right"));
        QVERIFY2(has(barX, barX, bottom - 1, bottom), qPrintable(box->objectName() + " bottom"));
    }
}

void TestDesktop::captionsReadable_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("themeTextOnGrey"); // the theme's colour passes on the grey
    QTest::addColumn<bool>("themeTextOnBase"); // ... on the text boxes' background
    QTest::newRow("light") << QApplication::palette() << true << true;
    QTest::newRow("dark, white text") << darkPalette(Qt::white) << true << true;
    QTest::newRow("dark, grey text") << darkPalette(QColor(170, 170, 170)) << false << true;
    QTest::newRow("dark blue text") << darkPalette(QColor(0, 0, 139)) << true << false;
}

// CheckBox1's caption on its fixed grey and CheckBox2's on the text boxes'
// background (white in a light palette, dark in a dark one), in the picture,
// under the desktop's palette: at least 3 and 4.5, with the theme's own text
// colour kept where it reaches that. The palette changes while the window is
// open, as when the user switches the desktop's theme.
void TestDesktop::captionsReadable() {
    QFETCH(QPalette, palette);
    QFETCH(bool, themeTextOnGrey);
    QFETCH(bool, themeTextOnBase);
    const QPalette before = QApplication::palette();
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QApplication::setPalette(palette);
    QApplication::processEvents();
    const QImage img = f.grab().toImage();
    const QColor grey(128, 128, 128), base = palette.color(QPalette::Base);
    QCOMPARE(f.CheckBox1->palette().color(QPalette::Window), grey);
    QCOMPARE(f.CheckBox2->palette().color(QPalette::Window), base);
    // The row stands on the same background as the boxes under it.
    QCOMPARE(f.CheckBox2->palette().color(QPalette::Window),
             f.Memo2->palette().color(QPalette::Base));
    if (QTest::currentDataTag() == QLatin1String("light")) QCOMPARE(base, QColor(Qt::white));
    const double onGrey = captionContrast(img, f, *f.CheckBox1, grey);
    const double onBase = captionContrast(img, f, *f.CheckBox2, base);
    const QColor theme = palette.color(QPalette::WindowText);
    const QColor shownOnGrey = f.CheckBox1->palette().color(QPalette::WindowText);
    const QColor shownOnBase = f.CheckBox2->palette().color(QPalette::WindowText);
    QApplication::setPalette(before);
    QVERIFY2(onGrey >= 3.0, qPrintable(QString::number(onGrey)));
    QVERIFY2(onBase >= 4.5, qPrintable(QString::number(onBase)));
    QCOMPARE(shownOnGrey == theme, themeTextOnGrey);
    QCOMPARE(shownOnBase == theme, themeTextOnBase);
}

void TestDesktop::redCaptionReadable_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("pureRed"); // the layout's red reads there as it is
    QTest::newRow("light") << QApplication::palette() << true;
    QTest::newRow("dark") << darkPalette(Qt::white) << false;
    QPalette black = darkPalette(Qt::white), grey = darkPalette(Qt::white);
    black.setColor(QPalette::Button, QColor(10, 10, 10)); // red reads on black
    grey.setColor(QPalette::Button, QColor(80, 80, 80));
    QTest::newRow("black face") << black << true;
    QTest::newRow("grey face") << grey << false;
}

// Button2's red caption, in the picture, against its face: the layout's pure
// red where it reaches 3 (light themes), else a lighter red of at least 4.5.
// The palette changes while the window is open.
void TestDesktop::redCaptionReadable() {
    QFETCH(QPalette, palette);
    QFETCH(bool, pureRed);
    const QPalette before = QApplication::palette();
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QApplication::setPalette(palette);
    QApplication::processEvents();
    const QImage img = f.grab().toImage();
    const QColor shown = f.Button2->palette().color(QPalette::ButtonText);
    QApplication::setPalette(before);
    const qreal dpr = img.devicePixelRatio();
    const QPoint at = f.Button2->mapTo(&f, QPoint(0, 0));
    // Left of the caption, halfway down.
    const QColor face = img.pixelColor(int((at.x() + 6) * dpr), int((at.y() + 12) * dpr));
    double best = 1;
    for (int x = int(at.x() * dpr); x < int((at.x() + f.Button2->width()) * dpr); ++x)
        for (int y = int(at.y() * dpr); y < int((at.y() + f.Button2->height()) * dpr); ++y) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > c.green() + 20 && c.red() > c.blue() + 20) // reddish
                best = std::max(best, quill::app::ContrastRatio(c, face));
        }
    QCOMPARE(shown.hslHue(), 0);
    if (pureRed) {
        QCOMPARE(shown, QColor(255, 0, 0));
        QVERIFY2(best >= 3.0, qPrintable(QString::number(best)));
    } else {
        QVERIFY(shown != QColor(255, 0, 0));
        QVERIFY2(best >= 4.5, qPrintable(QString::number(best)));
    }
}

void TestDesktop::stylesFit_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("drawnIn");
    // The Qt styles of Debian 12: Qt's own and adwaita-qt6's.
    QTest::newRow("Fusion") << "Fusion"
                            << "fusion";
    QTest::newRow("Windows") << "Windows"
                             << "windows";
    QTest::newRow("Adwaita") << "Adwaita"
                             << "fusion";
    QTest::newRow("Adwaita-Dark") << "Adwaita-Dark"
                                  << "fusion";
}

// Under each style every text box, button and check box holds its text whole
// in its fixed size: the contents the style leaves inside the frame are as
// wide and as high as the text. A style that cannot fit gives way to Fusion,
// with the desktop style's palette.
void TestDesktop::stylesFit() {
    QFETCH(QString, style);
    QFETCH(QString, drawnIn);
    if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
        QSKIP("style not installed (scripts/deps.sh installs adwaita-qt6)");
    const QString before = QApplication::style()->name();
    QApplication::setStyle(style);
    const QPalette desktop = QApplication::palette();
    {
        WindowFixture fx;
        QVERIFY(fx.ready());
        auto& f = fx.form();
        f.Edit1->setText("045"); // what a preview writes there
        f.Edit2->setText("123");
        QCOMPARE(f.style()->name().toLower(), drawnIn);
        QCOMPARE(f.palette().color(QPalette::Button), desktop.color(QPalette::Button));
        QCOMPARE(f.Memo1->palette().color(QPalette::Base), desktop.color(QPalette::Base));
        for (QWidget* w : f.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QCOMPARE(w->style(), f.style());
            const QFontMetrics fm(w->font());
            const QString name = w->objectName();
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                QStyleOptionFrame opt;
                opt.initFrom(e);
                opt.rect = e->rect();
                opt.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e);
                opt.state |= QStyle::State_Sunken;
                const QRect r = e->style()
                                    ->subElementRect(QStyle::SE_LineEditContents, &opt, e)
                                    .marginsRemoved(e->textMargins());
                // QLineEdit keeps 2 pixels on either side of the text.
                QVERIFY2(r.width() - 4 >= fm.horizontalAdvance(e->text()), qPrintable(name));
                QVERIFY2(r.height() >= fm.height(), qPrintable(name));
            } else if (auto* b = qobject_cast<QPushButton*>(w)) {
                QStyleOptionButton opt;
                opt.initFrom(b);
                opt.rect = b->rect();
                opt.text = b->text();
                const QRect r = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
                QVERIFY2(r.width() >= fm.horizontalAdvance(b->text()), qPrintable(name));
                QVERIFY2(r.height() >= fm.ascent() + fm.descent(), qPrintable(name));
            } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
                QStyleOptionButton opt;
                opt.initFrom(c);
                opt.rect = c->rect();
                opt.text = c->text();
                const QRect r = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c);
                const QRect box = c->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, c);
                QVERIFY2(r.width() >= fm.horizontalAdvance(c->text()), qPrintable(name));
                QVERIFY2(r.height() >= fm.height(), qPrintable(name));
                QVERIFY2(c->rect().contains(box), qPrintable(name));
            }
        }
    }
    QApplication::setStyle(before);
}

// What a screen reader hears for each control without a caption: a name of
// its own, none the same as another control's; the number fields say what
// they show.
void TestDesktop::screenReaderNames() {
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QWidget* unlabelled[] = {f.FileListBox1, f.Memo1, f.Memo2, f.Memo3, f.Edit1, f.Edit2,
                             f.Edit3,        f.Edit4, f.Edit5, f.Edit6, f.Edit7};
    QStringList names;
    for (QWidget* w : f.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(a, qPrintable(w->objectName()));
        names << a->text(QAccessible::Name);
    }
    for (QWidget* w : unlabelled) {
        const QString name = QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(w->objectName()));
        QCOMPARE(names.count(name), 1);
        // In the window's language.
        QVERIFY2(name.contains(QRegularExpression(QStringLiteral("^[А-Яа-яЁё -]+$"))),
                 qPrintable(name));
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(f.Edit5)->text(QAccessible::Name),
             QString("Имя-префикс"));
    for (QWidget* w : {static_cast<QWidget*>(f.Edit1), static_cast<QWidget*>(f.Edit2)})
        QVERIFY(QAccessible::queryAccessibleInterface(w)
                    ->text(QAccessible::Description)
                    .contains(QString("последнего файла")));
    // Nothing of it shows.
    QCOMPARE(f.Edit5->text(), QString("k"));
    QVERIFY(f.Edit5->placeholderText().isEmpty() && f.Edit5->toolTip().isEmpty());
}

// A screen reader changes a text box's text only while the box takes input:
// not while the window is disabled (a command runs) nor while it is
// read-only. Its other calls are Qt's.
void TestDesktop::screenReaderEditsOnlyWhenTakingInput() {
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& f = fx.form();
    const auto textOf = [](QAccessibleInterface* a) {
        return a->textInterface()->text(0, a->textInterface()->characterCount());
    };
    const auto tryEdits = [](QAccessibleInterface* a, int length) {
        QAccessibleEditableTextInterface* e = a->editableTextInterface();
        e->replaceText(0, length, QStringLiteral("zz"));
        e->insertText(0, QStringLiteral("zz"));
        e->deleteText(0, length);
        a->setText(QAccessible::Value, QStringLiteral("zz"));
    };
    for (QWidget* box : {static_cast<QWidget*>(f.Edit5), static_cast<QWidget*>(f.Memo2)}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        QVERIFY(a && a->editableTextInterface() && a->textInterface());
        QCOMPARE(a->role(), QAccessible::EditableText);
        const QString held = textOf(a);
        QVERIFY(!held.isEmpty());
        f.setEnabled(false);
        tryEdits(a, int(held.size()));
        QCOMPARE(textOf(a), held);
        f.setEnabled(true);
        box->setProperty("readOnly", true);
        tryEdits(a, int(held.size()));
        QCOMPARE(textOf(a), held);
        box->setProperty("readOnly", false);
        a->editableTextInterface()->replaceText(0, int(held.size()), QStringLiteral("zz"));
        QCOMPARE(textOf(a), QString("zz"));
    }
}

void TestDesktop::returnClicksButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

// A key on the focused preview button runs the preview, once.
void TestDesktop::returnClicksButton() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    WindowFixture fx({.files = {"a_12_b_3.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    int clicks = 0;
    connect(f.Button1, &QPushButton::clicked, this, [&] { ++clicks; });
    f.activateWindow();
    f.Button1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), f.Button1);
    QTest::keyClick(f.Button1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicks, 1);
    QCOMPARE(f.Memo1->lines(), std::vector<std::string>{"k012_3.jpg"});
    // Return in a text box still does what it does there.
    f.Memo2->setFocus();
    QTest::keyClick(f.Memo2, Qt::Key_Return);
    QCOMPARE(clicks, 1);
}

// A native Wayland window keeps its fixed size, and a maximize request, which
// Qt's own title bar there can always send, leaves it alive and back at that
// size. Run under a headless weston by ctest (scripts/with-weston.sh).
void TestDesktop::waylandFixedSize() {
    if (!QGuiApplication::platformName().startsWith("wayland"))
        QSKIP("runs on the wayland platform only");
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QWindow* window = f.windowHandle();
    QVERIFY(window);
    QCOMPARE(window->minimumSize(), QSize(763, 405));
    QCOMPARE(window->maximumSize(), QSize(763, 405));
    QVERIFY(!(window->flags() & Qt::WindowMaximizeButtonHint));
    window->setWindowStates(Qt::WindowMaximized);
    // The compositor answers with its size and the window goes back.
    QTest::qWait(500);
    QTRY_COMPARE(f.size(), QSize(763, 405));
    QTRY_COMPARE(window->minimumSize(), QSize(763, 405));
    QTRY_VERIFY(!(window->windowStates() & Qt::WindowMaximized));
    QCOMPARE(window->maximumSize(), QSize(763, 405));
    // Still connected: the window still answers.
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QVERIFY(fx.errors.empty());
}

// The message boxes on a title bar: the error display under the application
// title (also a long one) and the save's confirmation, each
// at least as wide as its caption in the bold title font with room for an
// icon and three buttons of the bar's height; the confirmation's text at the
// left margin, with no room kept for an icon.
void TestDesktop::messageBoxesShowCaptions() {
    const QString title = QString::fromStdString(quill::app::Title());
    std::vector<std::unique_ptr<QMessageBox>> boxes;
    boxes.push_back(quill::app::MakeErrorBox("File not found.", quill::app::Title()));
    boxes.push_back(quill::app::MakeErrorBox("I/O error 183.", "Quill renamer"));
    boxes.push_back(quill::app::MakeErrorBox("x", "Переименование-сканов"));
    boxes.push_back(quill::app::MakeSaveConfirmation());
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    if (QFontInfo(QApplication::font()).pixelSize() > QFontInfo(font).pixelSize())
        font = QApplication::font();
    font.setBold(true);
    const QFontMetrics fm(font);
    for (const auto& box : boxes) {
        box->setWindowModality(Qt::NonModal);
        box->show();
        QApplication::processEvents();
        const QString caption = box->windowTitle();
        const int needed = fm.horizontalAdvance(caption) + 4 * fm.height();
        QVERIFY2(box->width() >= needed, qPrintable(QStringLiteral("%1: %2 wide, caption needs %3")
                                                        .arg(caption)
                                                        .arg(box->width())
                                                        .arg(needed)));
        // The box still fits on the screen.
        QVERIFY(box->width() <= box->screen()->availableGeometry().width());
        box->hide();
    }
    QMessageBox& confirmation = *boxes.back();
    QCOMPARE(confirmation.windowTitle(), QStringLiteral("Сохранение шаблонов"));
    QCOMPARE(confirmation.text(), QStringLiteral("Выполнено"));
    QCOMPARE(confirmation.icon(), QMessageBox::NoIcon);
    confirmation.show();
    QApplication::processEvents();
    auto* text = confirmation.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(text);
    const int margin = confirmation.layout()->contentsMargins().left();
    QVERIFY2(text->x() <= margin + 1,
             qPrintable(QStringLiteral("text at %1, margin %2").arg(text->x()).arg(margin)));
    confirmation.hide();
}

QUILL_WINDOW_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
