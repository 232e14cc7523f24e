// The main window on the real widgets: layout, start-up, the preview command,
// the show-all toggle, the error display and the line lists of the boxes.
#include <QAbstractItemView>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include "app/title.h"
#include "platform/errors.h"
#include "tests/support/window_fixture.h"

using quill::testing::WindowFixture;

namespace {

// Repeats whole strings, so a multi-byte character stays intact: repeated("ж", 254) gives 254
// characters in 508 bytes, which std::string(n, c) cannot do. An n of zero or less gives an empty
// string.
std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Where the text cursor of a field stands.
QPoint cursorPoint(const QLineEdit& e) {
    // The rectangle is in the field's own coordinates, so the point can go straight into mouse and
    // drag events sent to that field. It follows the cursor position at the time of the call; set
    // the cursor first.
    return e.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name with
// _data, where there is one, a row at a time. Every test that needs a window builds its own
// WindowFixture, so edits made in one test or row do not reach the next.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void windowFrame();
    void programIcon();
    void tabOrder();
    void applicationTitle_data();
    void applicationTitle();
    void errorText_data();
    void errorText();
    void errorBox();
    void roadOfOneUse();
    void previewEmptyList();
    void previewIgnoresTypedNumbers();
    void previewReplacesEditedLines();
    void showAllToggle();
    void memoLineList();
    void memoKeepsBytes_data();
    void memoKeepsBytes();
    void runShowsCentredAndEndsWithZero();
    void singleLineFields_data();
    void singleLineFields();
    void pastedPrefixMakesOneLineNames();
};

// The row name doubles as the object name that layout() looks up, so it must match the widget
// exactly. The text column counts for line edits and buttons, check boxes included; the list and
// the memos carry a null string that is not compared.
void TestWindow::layout_data() {
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("FileListBox1") << QRect(8, 8, 225, 361) << QString();
    QTest::newRow("Memo1") << QRect(232, 8, 225, 361) << QString();
    QTest::newRow("Edit1") << QRect(528, 8, 41, 21) << QString("");
    QTest::newRow("Edit2") << QRect(616, 8, 41, 21) << QString("");
    QTest::newRow("Edit3") << QRect(528, 32, 41, 21) << QString("0");
    QTest::newRow("Button1") << QRect(520, 72, 153, 25) << QString("Посмотреть");
    QTest::newRow("Button2") << QRect(624, 376, 137, 25) << QString("Переименовать");
    QTest::newRow("Edit4") << QRect(616, 32, 41, 21) << QString("");
    QTest::newRow("Edit5") << QRect(472, 8, 41, 21) << QString("k");
    QTest::newRow("Edit6") << QRect(576, 8, 33, 21) << QString("_");
    QTest::newRow("Edit7") << QRect(672, 8, 33, 21) << QString(".jpg");
    QTest::newRow("CheckBox1") << QRect(8, 376, 153, 22) << QString("Отображать все файлы");
    // The caption is compared exactly, so the run of 21 spaces between its two halves is part of
    // the expectation.
    QTest::newRow("CheckBox2") << QRect(480, 128, 257, 19)
                               << QString("найти") + QString(21, ' ') + QString("и поставить:");
    QTest::newRow("Memo2") << QRect(480, 160, 128, 161) << QString();
    QTest::newRow("Memo3") << QRect(608, 160, 128, 137) << QString();
    QTest::newRow("Button3") << QRect(616, 304, 121, 17) << QString("запомнить");
}

void TestWindow::layout() {
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    WindowFixture fx;
    QVERIFY(fx.ready());
    // findChild searches the whole tree below the form; the parent check further down then makes
    // sure the widget sits directly on the form, which is what makes the geometry comparable in
    // form coordinates.
    QWidget* w = fx.form().findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY(w);
    QCOMPARE(w->parentWidget(), &fx.form());
    QCOMPARE(w->geometry(), geometry);
    // isVisible() is true only when the parents are shown as well, so this relies on the fixture
    // showing the window by default.
    QVERIFY(w->isVisible() && w->isEnabled());
    if (auto* e = qobject_cast<QLineEdit*>(w)) QCOMPARE(e->text(), text);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) QCOMPARE(b->text(), text);
}

void TestWindow::windowFrame() {
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QCOMPARE(f.windowTitle(), QString("Quill renamer"));
    QCOMPARE(f.size(), QSize(763, 405));
    // Equal minimum and maximum sizes are what makes the window impossible to resize.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!f.windowIcon().isNull());
    // Creation order is stacking order.
    const auto kids = f.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // The search above stays at direct children, because the list and the memos have inner widgets
    // of their own, such as viewports, that would otherwise join the names.
    QStringList names;
    for (auto* k : kids)
        names << k->objectName();
    // The order shows on screen where widgets overlap. FileListBox1 covers x from 8 to 232 and
    // Memo1 starts at 232, so they share one pixel column, and the later sibling, Memo1, is drawn
    // on top there.
    QCOMPARE(names, QStringList({"FileListBox1", "Memo1", "Edit1", "Edit2", "Edit3", "Button1",
                                 "Button2", "Edit4", "Edit5", "Edit6", "Edit7", "CheckBox1",
                                 "CheckBox2", "Memo2", "Memo3", "Button3"}));
    // pixelSize() gives -1 for a font set in points, so this also requires a size in pixels, which
    // does not change with the screen's resolution.
    QCOMPARE(f.Button2->font().pixelSize(), 13);
    QVERIFY(f.Button2->font().underline());
    QCOMPARE(f.Button2->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
    QCOMPARE(f.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.Memo2->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(f.CheckBox2->isChecked());
    QVERIFY(!f.CheckBox1->isChecked());
    QCOMPARE(f.CheckBox1->palette().color(QPalette::Window), QColor(128, 128, 128));
}

// The icon comes from the static library's resource, as in the program: the
// same picture as the shipped file, on the window and the application.
void TestWindow::programIcon() {
    WindowFixture fx;
    QVERIFY(fx.ready());
    QImage file(QStringLiteral(QUILL_SOURCE_DIR "/app/resources/quill-renamer.png"));
    QVERIFY(!file.isNull());
    // QImage comparison takes the pixel format into account, so both sides are brought to the same
    // format before they are compared.
    file = file.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY(QFile::exists(QStringLiteral(":/quill-renamer.png")));
    for (const QIcon& icon : {fx.form().windowIcon(), QApplication::windowIcon()}) {
        // The explicit ratio of 1.0 yields 32 by 32 real pixels even on a scaled screen; a larger
        // pixmap would not equal the file.
        const QImage shown = icon.pixmap(QSize(32, 32), 1.0).toImage();
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied), file);
    }
}

void TestWindow::tabOrder() {
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& f = fx.form();
    f.activateWindow();
    f.Button1->setFocus();
    // Activating a window is asynchronous, so this comparison retries until the focus arrives.
    // Once the window is active, Tab moves the focus at once and the later checks need no waiting.
    QTRY_COMPARE(QApplication::focusWidget(), f.Button1);
    QTest::keyClick(f.Button1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.Button2);
    QTest::keyClick(f.Button2, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.Edit4);
    // Tab leaves a memo instead of typing into it.
    f.Memo2->setFocus();
    QTest::keyClick(f.Memo2, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.Memo3);
    QCOMPARE(f.Memo2->count(), 2);
}

// The rows together fix the rule: drop the directory, cut at the first dot, keep the first
// character as it is, lower the rest and stop at 255 characters. "C:\x/PHOTO.TOOL.EXE" becomes
// "PHOTO" and then "Photo".
void TestWindow::applicationTitle_data() {
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("title");
    QTest::newRow("capitals, several dots")
        << std::string("C:\\x/PHOTO.TOOL.EXE") << std::string("Photo");
    QTest::newRow("program") << std::string("/usr/bin/quill-renamer")
                             << std::string("quill-renamer");
    QTest::newRow("first keeps case") << std::string("/a/bIG") << std::string("big");
    QTest::newRow("no directory") << std::string("Tool.exe") << std::string("Tool");
    // 300 letters come out as one capital and 254 small ones, 255 in all.
    QTest::newRow("long") << std::string(300, 'A') << std::string("A") + std::string(254, 'a');
    QTest::newRow("cyrillic") << std::string("/opt/ФОТО.TOOL") << std::string("Фото");
    QTest::newRow("accented") << std::string("CAFÉ") << std::string("Café");
    QTest::newRow("accented first") << std::string("ÉCOLE.bin") << std::string("École");
    QTest::newRow("greek") << std::string("ΦΩΤΑ") << std::string("Φωτα");
    QTest::newRow("not a letter first") << std::string("1ABC") << std::string("1abc");
    // The limit counts characters, not bytes: the expected title has 255 letters of two bytes
    // each, 510 bytes.
    QTest::newRow("long cyrillic: 255 characters")
        << "/a/" + repeated("Ж", 300) << "Ж" + repeated("ж", 254);
    // The literal is split because a hex escape swallows every hex digit after it: written in one
    // piece, "\xfeABC" would be read as a single escape too large for a char.
    QTest::newRow("invalid first byte")
        << std::string("/a/\xff\xfe") + "ABC.exe" << std::string("\xff\xfe") + "abc";
    // A lead byte without its continuation stands for itself: the Z after it is still lowered, and
    // the cut-off byte at the end is kept.
    QTest::newRow("invalid inside") << std::string("A\xc3Z\xd0") << std::string("A\xc3z\xd0");
    // Each invalid byte counts as one character towards the limit.
    QTest::newRow("invalid, 255 bytes kept")
        << std::string(300, '\xff') << std::string(255, '\xff');
}

void TestWindow::applicationTitle() {
    QFETCH(std::string, path);
    QFETCH(std::string, title);
    QCOMPARE(quill::app::ApplicationTitle(path), title);
    // Shown through the lossless mapping, every byte comes back.
    const std::u16string shown = quill::platform::decodeForDisplay(title);
    // A title may hold bytes that are not valid UTF-8, so the check is made on the bytes after the
    // way there and back, not on the displayed text.
    QCOMPARE(quill::platform::encodeFromDisplay(shown), title);
}

// The last byte decides whether a full stop is added. Letters, digits, a colon, a question mark
// and bytes above 127 get one; a full stop, an exclamation mark and a space do not, and an empty
// message stays empty.
void TestWindow::errorText_data() {
    QTest::addColumn<std::string>("message");
    QTest::addColumn<std::string>("shown");
    QTest::newRow("letter") << std::string("File not found") << std::string("File not found.");
    QTest::newRow("digit") << std::string("I/O error 183") << std::string("I/O error 183.");
    QTest::newRow("full stop") << std::string("Done.") << std::string("Done.");
    QTest::newRow("bang") << std::string("Stop!") << std::string("Stop!");
    QTest::newRow("space") << std::string("x ") << std::string("x ");
    QTest::newRow("colon") << std::string("x:") << std::string("x:.");
    QTest::newRow("question") << std::string("x?") << std::string("x?.");
    // Where char is signed this last byte is negative, so a comparison made on plain char would
    // put it below the punctuation marks and lose the full stop.
    QTest::newRow("byte above 127") << std::string("\xd0\xb9") << std::string("\xd0\xb9.");
    QTest::newRow("empty") << std::string() << std::string();
}

void TestWindow::errorText() {
    QFETCH(std::string, message);
    QFETCH(std::string, shown);
    QCOMPARE(quill::app::ComposeErrorText(message), shown);
}

// The real box: stop icon, OK, the application title, modal for the program.
void TestWindow::errorBox() {
    WindowFixture fx;
    QVERIFY(fx.ready());
    // With an empty presenter ShowError opens a real QMessageBox, which the timer below has to
    // find and close.
    quill::app::SetErrorPresenter({});
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::WindowModality modality = Qt::NonModal;
    // Must be queued before ShowError, which blocks in the box's own event loop until the box is
    // closed; the timer fires inside that loop. The captured locals outlive it because ShowError
    // returns first.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Everything is copied out before the click, since the checks run after ShowError has
        // returned and the box is closed.
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        modality = box->windowModality();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    quill::app::ShowError(quill::EFOpenError("Cannot open <b>x</b>"));
    // The markup comes through unchanged, and the message gains a full stop because it ends in
    // '>'.
    QCOMPARE(text, QString("Cannot open <b>x</b>."));
    QCOMPARE(title, QString::fromStdString(quill::app::Title()));
    QVERIFY(title != "Quill renamer");
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(modality, Qt::ApplicationModal);
}

// Follows one file from the list to the new name. The name is Edit5, Edit1, Edit6, Edit2 and Edit7
// joined: "k" + "012" + "_" + "3" + ".jpg". notes.txt shows that other file types stay out of the
// list.
void TestWindow::roadOfOneUse() {
    WindowFixture fx({.files = {"a_12_b_3.jpg", "notes.txt"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QCOMPARE(fx.items(), std::vector<std::string>{"a_12_b_3.jpg"});
    QCOMPARE(f.FileListBox1->model()->rowCount(), 1);
    // The list's own items and the Qt model that draws them are checked separately, because they
    // must agree.
    QCOMPARE(f.FileListBox1->model()->index(0, 0).data().toString(), QString("a_12_b_3.jpg"));
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(f.Memo1->lines(), std::vector<std::string>{"k012_3.jpg"});
    // The last line ends with a break too, yet lines() reports no extra empty line for it.
    QCOMPARE(f.Memo1->wholeText(), std::string("k012_3.jpg\r\n"));
    QCOMPARE(f.Edit1->text(), QString("012"));
    QCOMPARE(f.Edit2->text(), QString("3"));
    QVERIFY(fx.errors.empty());
}

// With no file to go through, the preview still empties Memo1, but nothing writes to Edit1 and
// Edit2, so the typed numbers stay.
void TestWindow::previewEmptyList() {
    WindowFixture fx({.files = {"notes.txt"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    f.Memo1->add("typed by hand");
    f.Edit1->setText("7");
    f.Edit2->setText("8");
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(f.Memo1->count(), 0);
    QCOMPARE(f.Edit1->text(), QString("7"));
    QCOMPARE(f.Edit2->text(), QString("8"));
}

void TestWindow::previewIgnoresTypedNumbers() {
    WindowFixture fx({.files = {"b_5_6.jpg", "photo.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QTest::keyClicks(f.Edit1, "99");
    QTest::keyClicks(f.Edit2, "77");
    QTest::keyClicks(f.Edit5, "x"); // the name prefix is now "kx"
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    // Both numbers are taken afresh from each file name, so the typed 99 and 77 appear nowhere.
    // photo.jpg has no numbers: "kx" + "0" + "_" + "" + ".jpg" gives "kx0_.jpg".
    QCOMPARE(f.Memo1->lines(), (std::vector<std::string>{"kx05_6.jpg", "kx0_.jpg"}));
    QCOMPARE(f.Edit1->text(), QString("0")); // the last file, photo.jpg
    QCOMPARE(f.Edit2->text(), QString());
}

void TestWindow::previewReplacesEditedLines() {
    WindowFixture fx({.files = {"ucheta_045_7.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    f.Memo1->setFocus();
    // The preview text ends with a break, so typing at the very end starts a second line; without
    // the move the word would land in the first one and the count would stay 1.
    f.Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.Memo1, "edited");
    QCOMPARE(f.Memo1->count(), 2);
    // The find-and-put option off: no put-word, and the edits are gone.
    QTest::mouseClick(f.CheckBox2, Qt::LeftButton, {}, QPoint(6, 9));
    QVERIFY(!f.CheckBox2->isChecked());
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    // The file name contains "ucheta", a line of Memo2, so a result without a put-word is due to
    // the option being off and not to a missing match.
    QCOMPARE(f.Memo1->lines(), std::vector<std::string>{"k045_7.jpg"});
}

void TestWindow::showAllToggle() {
    WindowFixture fx({.files = {"b.tif", "notes.txt", "photo.JPG"}, .templates = false});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    // photo.JPG is listed as well, so the default mask ignores the case of the extension.
    QCOMPARE(fx.items(), (std::vector<std::string>{"b.tif", "photo.JPG"}));
    // The click goes to the left end of the box at half of its 22-pixel height, on the check mark
    // itself, rather than to the middle of the widget.
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton, {}, QPoint(6, 11));
    QVERIFY(f.CheckBox1->isChecked());
    QCOMPARE(f.FileListBox1->list().mask(), std::string("*.*"));
    QCOMPARE(fx.items(), (std::vector<std::string>{"b.tif", "notes.txt", "photo.JPG"}));
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton, {}, QPoint(6, 11));
    QCOMPARE(fx.items(), (std::vector<std::string>{"b.tif", "photo.JPG"}));
    // The model must follow the list when it shrinks again, or the view would keep a row for
    // notes.txt.
    QCOMPARE(f.FileListBox1->model()->rowCount(), 2);
}

void TestWindow::memoLineList() {
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& m = *fx.form().Memo1;
    QCOMPARE(m.count(), 0);
    // Asking for a line past the end gives an empty string and no error.
    QCOMPARE(m.line(0), std::string());
    m.add("a");
    // An empty string still adds a line, which shows up as a second break in the whole text.
    m.add("");
    QCOMPARE(m.count(), 2);
    QCOMPARE(m.wholeText(), std::string("a\r\n\r\n"));
    m.setWholeText("x\ny"); // no final break: add puts one before the line
    m.add("z");
    // A bare LF comes back as CR LF. The added line gets no break after it here, because the text
    // had none at its end: "x\ny" plus "z" ends in "z".
    QCOMPARE(m.wholeText(), std::string("x\r\ny\r\nz"));
    QCOMPARE(m.count(), 3);
    // firstLines fills up with empty strings to the number asked for: three lines and a request
    // for four give one empty string at the end.
    QCOMPARE(m.firstLines(4), (std::vector<std::string>{"x", "y", "z", ""}));
    m.setWholeText(std::string(5000, 'w'));
    // A single line is cut to 4096 bytes when read by line, while the whole text keeps all 5000.
    QCOMPARE(m.line(0).size(), size_t(4096));
    QCOMPARE(m.wholeText().size(), size_t(5000));
    // The layout's lines end with a break.
    QCOMPARE(fx.form().Memo2->wholeText(), std::string("ucheta\r\nzaveritel\r\n"));
    QCOMPARE(fx.form().Memo3->lines(), (std::vector<std::string>{"list_ucheta", "list_zaveritel"}));
}

// Each row is the content of one line that must come back byte for byte, although a text widget or
// a decoder might replace, drop or split at some of these characters.
void TestWindow::memoKeepsBytes_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::newRow("not UTF-8") << std::string("caf\xe9 \xff\xfe");
    // Qt's toPlainText() turns a no-break space into an ordinary one, so the memo cannot rely on
    // it to read its text back.
    QTest::newRow("no-break space") << std::string("a\xc2\xa0z");
    // Qt's text documents treat this character and the one in the next row as breaks; here both
    // have to stay inside their line.
    QTest::newRow("line separator") << std::string("a\xe2\x80\xa8z");
    QTest::newRow("paragraph separator") << std::string("a\xe2\x80\xa9z");
    QTest::newRow("byte-order mark") << std::string("\xef\xbb\xbfucheta");
    QTest::newRow("tab") << std::string("a\tb");
    QTest::newRow("private use") << std::string("\xef\x9c\x80\xef\x9f\xbf");
    QTest::newRow("cyrillic") << std::string("\xd1\x83\xd1\x87\xd0\xb5\xd1\x82\xd0\xb0");
}

void TestWindow::memoKeepsBytes() {
    QFETCH(std::string, bytes);
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& m = *fx.form().Memo2;
    // The second line makes a wrong split visible: if the bytes held a break for the memo, count()
    // would be more than 2. The same bytes then go in through add(), the other way to fill a memo.
    m.setWholeText(bytes + "\r\nnext\r\n");
    QCOMPARE(m.count(), 2);
    QCOMPARE(m.line(0), bytes);
    QCOMPARE(m.wholeText(), bytes + "\r\nnext\r\n");
    m.clear();
    m.add(bytes);
    QCOMPARE(m.lines(), std::vector<std::string>{bytes});
}

// The program's own start: centred, focus on the file list, and closing the
// window ends the event loop with 0 without asking anything.
void TestWindow::runShowsCentredAndEndsWithZero() {
    WindowFixture fx({.files = {"a_1_2.jpg"}, .show = false});
    QVERIFY(fx.ready());
    // The cast is unchecked, so the test program has to create its application object as a
    // TApplication.
    auto* app = static_cast<quill::app::TApplication*>(QCoreApplication::instance());
    app->CreateForm();
    QRect frame;
    QWidget* focus = nullptr;
    // Starts at -1 so that a callback that never ran cannot be mistaken for an empty list.
    int listed = -1;
    // Queued before Run(), which does not return until the window is closed. Position, focus and
    // count have to be read here, while the window is still open.
    QTimer::singleShot(0, [&] {
        // The frame around the window is known only once the window system has shown it, and the
        // centring is checked with that frame.
        QVERIFY(QTest::qWaitForWindowExposed(app->mainWindow()));
        frame = app->mainWindow()->frameGeometry();
        focus = QApplication::focusWidget();
        listed = app->mainWindow()->FileListBox1->list().count();
        // Leaves an unsaved change in a memo, so that closing would have something to ask about or
        // to write.
        app->mainWindow()->Memo2->add("unsaved");
        app->mainWindow()->close();
    });
    QCOMPARE(app->Run(), 0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // By the outer size: the frame counts.
    QVERIFY(frame.width() > 763 && frame.height() > 405);
    // The halves are rounded down: a frame 771 wide on a screen 1920 wide leaves 1149, so its left
    // edge is at 574.
    QCOMPARE(frame.topLeft(),
             QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2));
    QCOMPARE(focus, app->mainWindow()->FileListBox1);
    QCOMPARE(listed, 1);
    QVERIFY(fx.errors.empty());
    // The file still has its 19 bytes, 8 for the first line and 11 for the second with their
    // breaks, so the added "unsaved" was not written to it on closing.
    QCOMPARE(QFile(fx.path() + "/memo2.txt").size(), qint64(strlen("ucheta\r\nzaveritel\r\n")));
}

// Each single-line field takes text with line breaks as one line: what came
// in keeps what stands before its first break, whether pasted, dropped,
// typed or committed by an input method, and the rest of the field stays.
void TestWindow::singleLineFields_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    const std::pair<const char*, QString> breaks[] = {
        {"LF", "x\ny"},
        {"CR LF", "x\r\ny"},
        {"CR", "x\ry"},
        {"U+2028", QString("x") + QChar(0x2028) + "y"},
        {"U+2029", QString("x") + QChar(0x2029) + "y"}};
    // Seven fields, two ways in and five kinds of break make 70 rows. The remaining ways are tried
    // on Edit5 alone, with a plain LF.
    for (int k = 1; k <= 7; ++k) {
        const QString edit = QStringLiteral("Edit%1").arg(k);
        for (const char* how : {"paste", "drop"})
            for (const auto& [name, text] : breaks)
                QTest::newRow(qPrintable(edit + " " + how + " " + name)) << edit << how << text;
    }
    for (const char* how : {"middle paste", "typed", "input method"})
        QTest::newRow(qPrintable(QString("Edit5 ") + how + " LF"))
            << "Edit5" << how << QString("x\ny");
    // Nothing stands before the first break, so nothing may be inserted, not even the "y" after
    // it.
    QTest::newRow("Edit5 paste starting with a break") << "Edit5"
                                                       << "paste" << QString("\r\ny");
}

void TestWindow::singleLineFields() {
    QFETCH(QString, edit);
    QFETCH(QString, how);
    QFETCH(QString, text);
    WindowFixture fx({.files = {"a_1_2.jpg"}});
    QVERIFY(fx.ready());
    auto* e = fx.form().findChild<QLineEdit*>(edit);
    QVERIFY(e);
    // Something before and after the cursor, which stays as it is.
    e->setText("ab");
    e->setFocus();
    e->setCursorPosition(1);
    // Every text but one starts with "x", so the field should read "axb"; the text that starts
    // with a break leaves "ab".
    const QString came = text.startsWith('x') ? "x" : "";
    const QString expected = "a" + came + "b";
    if (how == "paste") {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    } else if (how == "middle paste") {
        // Not every platform has a separate selection clipboard for the middle button, so the test
        // asks before using it.
        if (!QGuiApplication::clipboard()->supportsSelection()) {
            // The platform has no selection to paste: the program's paste
            // path is the same as Ctrl+V's.
            QGuiApplication::clipboard()->setText(text);
            e->paste();
        } else {
            QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
            // A middle click also moves the cursor to where it lands, so it is aimed at the cursor
            // to keep the insertion between "a" and "b".
            QTest::mouseClick(e, Qt::MiddleButton, {}, cursorPoint(*e));
        }
    } else if (how == "drop") {
        // As a drag from another program arrives: it enters, moves, drops.
        QMimeData mime;
        // The events below hold just a pointer to this object, so it has to live until the drop
        // has been handled.
        mime.setText(text);
        // The drop inserts where the pointer is, so the point between the two letters is taken
        // once and used for all three events.
        const QPoint at = cursorPoint(*e);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(e, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(e, &move);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(e, &drop);
        QVERIFY(drop.isAccepted());
    } else if (how == "typed") {
        // The key code means nothing to the field, so what gets inserted comes from the event's
        // text, break included.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(e, &press);
    } else {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(e, &commit);
    }
    QCOMPARE(e->text(), expected);
    // The cursor ends up right after what was inserted: at 2 when "x" came in, still at 1 when
    // nothing did.
    QCOMPARE(e->cursorPosition(), 1 + int(came.size()));
    // And a field written by the program holds one line too.
    e->setText(text);
    QCOMPARE(e->text(), came);
}

// A prefix pasted with a line break makes names without one.
void TestWindow::pastedPrefixMakesOneLineNames() {
    WindowFixture fx({.files = {"a_1_2.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    // Selecting everything makes the paste replace the initial "k" instead of adding to it, so the
    // new name starts with "x" alone: "x" + "01" + "_" + "2" + ".jpg".
    f.Edit5->selectAll();
    f.Edit5->setFocus();
    QGuiApplication::clipboard()->setText("x\r\ny");
    QTest::keyClick(f.Edit5, Qt::Key_V, Qt::ControlModifier);
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(f.Memo1->lines(), std::vector<std::string>{"x01_2.jpg"});
}

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included here, after the class.
QUILL_WINDOW_TEST_MAIN(TestWindow)
#include "tst_window.moc"
