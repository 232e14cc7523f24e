// The marks of the preview list on the real window: which lines show marked
// after a preview, an edit and a new listing, what the rename button then
// does, and how the marks look.
#include <QAccessible>
#include <QMessageBox>
#include <QTextBlock>
#include <QTimer>

#include <random>

#include "app/desktop/readable_text.h"
#include "app/preview/preview_marks.h"
#include "naming/rename.h"
#include "naming/rename_check.h"
#include "platform/errors.h"
#include "tests/support/fat_image.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/window_fixture.h"

using quill::testing::enterFolder;
using quill::testing::WindowFixture;
using Names = std::vector<std::string>;

namespace {

// The block numbers of Memo1's marked lines, in order.
std::vector<int> markedLines(const quill::app::TForm1& f) {
    std::vector<int> out;
    if (!quill::testing::marksSettled(f)) return {-1};
    for (const auto& sel : f.Memo1->extraSelections()) {
        if (sel.format.background().color() != QColor::fromRgb(quill::app::markedLineRgb)) continue;
        out.push_back(f.Memo1->document()->findBlock(sel.cursor.selectionStart()).blockNumber());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end()); // a wrapped line has one per row
    return out;
}

bool frameShown(const quill::app::TForm1& f) {
    if (!quill::testing::marksSettled(f)) return false;
    const auto* frame = f.Memo1->findChild<QWidget*>(quill::app::missingLinesFrameName);
    return frame && frame->isVisible();
}

bool outOfDateShown(const quill::app::TForm1& f) {
    if (!quill::testing::marksSettled(f)) return false;
    const auto* sign = f.Memo1->findChild<QWidget*>(quill::app::outOfDateSignName);
    return sign && sign->isVisible();
}

// What a screen reader hears of Memo1 besides its text.
QString description(quill::app::TForm1& f) {
    if (!quill::testing::marksSettled(f)) return QStringLiteral("(the folder did not answer)");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.Memo1);
    return a ? a->text(QAccessible::Description) : QStringLiteral("(no interface)");
}

// Memo1 shows nothing of the marks: no red line, no frame, no sign.
bool quiet(quill::app::TForm1& f) {
    return markedLines(f).empty() && !frameShown(f) && !outOfDateShown(f) &&
           description(f).isEmpty();
}

// Shows the out-of-date sign and nothing red.
bool outOfDate(quill::app::TForm1& f) {
    return markedLines(f).empty() && !frameShown(f) && outOfDateShown(f) &&
           description(f) == quill::app::outOfDateText() + QLatin1Char('.');
}

// The commands connected again, after the marks: as if the marks had been
// attached before them. Nothing the marks show may depend on that order.
void connectCommandsLast(quill::app::TForm1& f) {
    f.ConnectCommands();
}

void addOrders() {
    QTest::addColumn<bool>("commandsLast");
    QTest::newRow("marks attached last") << false;
    QTest::newRow("commands connected last") << true;
}

#define QUILL_FETCH_ORDER(f)                                                                       \
    QFETCH(bool, commandsLast);                                                                    \
    if (commandsLast) connectCommandsLast(f)

// What the error display shows for the rename refused with this code.
std::string refusal(int code) {
    return quill::app::ComposeErrorText(quill::ioErrorMessage(code));
}

// Puts the text cursor on line k of Memo1, selects the line and types `text`
// over it, as the user does.
void retype(quill::app::TForm1& f, int k, const QString& text) {
    f.Memo1->setFocus();
    QTest::keyClick(f.Memo1, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < k; ++i)
        QTest::keyClick(f.Memo1, Qt::Key_Down);
    QTest::keyClick(f.Memo1, Qt::Key_Home);
    QTest::keyClick(f.Memo1, Qt::Key_End, Qt::ShiftModifier);
    if (text.isEmpty())
        QTest::keyClick(f.Memo1, Qt::Key_Delete);
    else
        QTest::keyClicks(f.Memo1, text);
}

} // namespace

class TestPreviewMarks : public QObject {
    Q_OBJECT
private slots:
    void marks_data();
    void marks();
    void marksOnCard_data();
    void marksOnCard();
    void marksOnFoldingShare();
    void marksOnReadOnlyFolder();
    void previewMarksDuplicates();
    void quietWhileEmpty();
    void editUpdatesMarks();
    void keyEditsAgreeWithReplay();
    void cleanRenameLeavesPreviewOutOfDate_data() { addOrders(); }
    void cleanRenameLeavesPreviewOutOfDate();
    void toggleListsOtherFiles_data() { addOrders(); }
    void toggleListsOtherFiles();
    void failedRenameUpdatesMarks_data() { addOrders(); }
    void failedRenameUpdatesMarks();
    void saveUpdatesMarks_data() { addOrders(); }
    void saveUpdatesMarks();
    void marksFollowTheView();
    void markLooks();
    void markKeepsToItsLine();
    void describedToScreenReaders();
    void readableOnDarkTheme();
};

void TestPreviewMarks::marks_data() {
    QTest::addColumn<Names>("files");   // listed images
    QTest::addColumn<Names>("outside"); // entries that are not listed
    QTest::addColumn<Names>("lines");
    QTest::addColumn<std::vector<int>>("marked");
    QTest::addColumn<bool>("frame");
    QTest::addColumn<int>("code"); // of the rename button, 0 when it goes through

    QTest::newRow("clean") << Names{"a.jpg", "b.jpg"} << Names{} << Names{"x.jpg", "y.jpg"}
                           << std::vector<int>{} << false << 0;
    QTest::newRow("duplicate") << Names{"a.jpg", "b.jpg", "c.jpg"} << Names{}
                               << Names{"x.jpg", "y.jpg", "x.jpg"} << std::vector<int>{2} << false
                               << 183;
    QTest::newRow("chain") << Names{"f1.jpg", "f2.jpg", "f3.jpg"} << Names{}
                           << Names{"f2.jpg", "f3.jpg", "f4.jpg"} << std::vector<int>{0, 1} << false
                           << 183;
    QTest::newRow("chain, last first")
        << Names{"f1.jpg", "f2.jpg"} << Names{} << Names{"f1.jpg", "f2.jpg"} << std::vector<int>{}
        << false << 0;
    QTest::newRow("existing file")
        << Names{"a.jpg", "b.jpg"} << Names{"notes.txt"} << Names{"x.jpg", "notes.txt"}
        << std::vector<int>{1} << false << 183;
    QTest::newRow("invalid names")
        << Names{"a.jpg", "b.jpg", "c.jpg"} << Names{} << Names{"", "sub/x.jpg", ".."}
        << std::vector<int>{0, 1, 2} << false << 3;
    QTest::newRow("too long") << Names{"a.jpg"} << Names{} << Names{std::string(256, 'x')}
                              << std::vector<int>{0} << false << 3;
    QTest::newRow("fewer lines than files") << Names{"a.jpg", "b.jpg", "c.jpg"} << Names{}
                                            << Names{"x.jpg"} << std::vector<int>{} << true << 3;
    QTest::newRow("marked line and fewer lines")
        << Names{"a.jpg", "b.jpg", "c.jpg"} << Names{} << Names{"x.jpg", "x.jpg"}
        << std::vector<int>{1} << true << 183;
    QTest::newRow("more lines than files")
        << Names{"a.jpg"} << Names{} << Names{"x.jpg", "", ""} << std::vector<int>{} << false << 0;
}

// Lines put into the box: the refused ones are marked, the text stays as it
// is, and the rename button stops where the first mark is, with its code.
void TestPreviewMarks::marks() {
    QFETCH(Names, files);
    QFETCH(Names, outside);
    QFETCH(Names, lines);
    QFETCH(std::vector<int>, marked);
    QFETCH(bool, frame);
    QFETCH(int, code);
    WindowFixture fx({.files = files, .show = false});
    QVERIFY(fx.ready());
    for (const auto& o : outside)
        fx.touch(o);
    QVERIFY(fx.open());
    auto& f = fx.form();
    QCOMPARE(fx.items(), files);

    f.Memo1->setLines(lines);
    const std::string text = f.Memo1->wholeText();
    QCOMPARE(markedLines(f), marked);
    QCOMPARE(frameShown(f), frame);
    QCOMPARE(f.Memo1->wholeText(), text);

    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, code ? Names{refusal(code)} : Names{});
}

// On FAT and exFAT a line that differs from its file's name in letter case
// only renames that file in place: not marked. A line that finds another
// listed file under another case is taken by it until it is renamed away.
void TestPreviewMarks::marksOnCard_data() {
    QTest::addColumn<std::string>("kind");
    QTest::newRow("FAT") << std::string("vfat");
    QTest::newRow("exFAT") << std::string("exfat");
}

void TestPreviewMarks::marksOnCard() {
    QFETCH(std::string, kind);
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    const std::string folder = QFile::encodeName(fx.path()).toStdString();
    quill::testing::FatImage card(kind, folder + "/card");
    if (!card.missing().isEmpty()) QSKIP(qPrintable(card.missing()));
    QVERIFY(enterFolder("card"));
    const quill::testing::FolderBack back(folder, [&] { fx.close(); });
    for (const char* name : {"IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG"})
        WindowFixture::touch(name, name);
    WindowFixture::touch("memo2.txt");
    WindowFixture::touch("memo3.txt");
    QVERIFY(fx.open());
    auto& f = fx.form();
    QCOMPARE(fx.items(), (Names{"IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG"}));
    // Its own name in lower case; the name of the next file, which has not
    // left yet; the name of the first file, which only changed its case.
    f.Memo1->setLines({"img_1.jpg", "img_3.jpg", "Img_1.Jpg"});
    QCOMPARE(markedLines(f), (std::vector<int>{1, 2}));
    f.Memo1->setLines({"img_1.jpg", "IMG_2.tif", "img_2.JPG"});
    QVERIFY(markedLines(f).empty());
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, Names{});
    QCOMPARE(fx.items(), (Names{"img_1.jpg", "img_2.JPG", "IMG_2.tif"}));
    QVERIFY(markedLines(f).empty());
}

// The same on a share that folds the case of every letter (SMB): Cyrillic
// lines that change only the case name the listed files themselves.
void TestPreviewMarks::marksOnFoldingShare() {
    quill::testing::FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    share.setFolding(true);
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    const std::string folder = QFile::encodeName(fx.path()).toStdString();
    QVERIFY(enterFolder(share.path()));
    const quill::testing::FolderBack back(folder, [&] { fx.close(); });
    for (const char* name : {"скан_1.jpg", "скан_2.jpg", "скан_3.jpg"})
        WindowFixture::touch(name, name);
    WindowFixture::touch("memo2.txt");
    WindowFixture::touch("memo3.txt");
    QVERIFY(fx.open());
    auto& f = fx.form();
    QCOMPARE(fx.items(), (Names{"скан_1.jpg", "скан_2.jpg", "скан_3.jpg"}));
    f.Memo1->setLines({"СКАН_1.jpg", "СКАН_3.jpg", "Скан_1.jpg"});
    QCOMPARE(markedLines(f), (std::vector<int>{1, 2}));
    f.Memo1->setLines({"СКАН_1.jpg", "скан_2.tif", "Скан_2.jpg"});
    QVERIFY(markedLines(f).empty());
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, Names{});
    Names items = fx.items();
    std::sort(items.begin(), items.end());
    QCOMPARE(items, (Names{"СКАН_1.jpg", "Скан_2.jpg", "скан_2.tif"}));
}

// A folder mounted read-only: every line that would rename is marked, and
// the rename stops at the first with "File access denied". A line left as it
// was renames nothing and is not marked.
void TestPreviewMarks::marksOnReadOnlyFolder() {
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    const std::string folder = QFile::encodeName(fx.path()).toStdString();
    QVERIFY(quill::testing::makeFolder(folder + "/source"));
    QVERIFY(quill::testing::makeFolder(folder + "/readonly"));
    for (const char* name : {"a.jpg", "b.jpg", "memo2.txt", "memo3.txt"})
        QVERIFY(quill::testing::makeNewFile(folder + "/source/" + name, name));
    if (!quill::testing::bindMountReadOnly(folder + "/source", folder + "/readonly")) {
        SKIP_OR_FAIL(QString("no read-only bind mount (only root may mount)"));
    }
    QVERIFY(enterFolder("readonly"));
    const quill::testing::FolderBack back(
        folder, [&] { fx.close(); },
        [folder] { quill::testing::unmountLazily(folder + "/readonly"); });
    QVERIFY(fx.open());
    auto& f = fx.form();
    QCOMPARE(fx.items(), (Names{"a.jpg", "b.jpg"}));
    f.Memo1->setLines({"x.jpg", "b.jpg"});
    QCOMPARE(markedLines(f), std::vector<int>{0});
    f.Memo1->setLines({"a.jpg", "y.jpg"});
    QCOMPARE(markedLines(f), std::vector<int>{1});
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, Names{"File access denied."});
}

// Two files whose names give the same proposal: the preview marks the second.
void TestPreviewMarks::previewMarksDuplicates() {
    WindowFixture fx({.files = {"a_1_2.jpg", "b_1_2.jpg", "c_1_3.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QVERIFY(quiet(f)); // three files, no lines yet, nothing asked
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(f.Memo1->count(), 3);
    QCOMPARE(f.Memo1->line(0), f.Memo1->line(1));
    QCOMPARE(markedLines(f), std::vector<int>{1});
    QVERIFY(!frameShown(f));
}

// Typing over one line moves the marks with it, both ways, and along a chain.
void TestPreviewMarks::editUpdatesMarks() {
    WindowFixture fx({.files = {"a.jpg", "b.jpg", "c.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    f.Memo1->setLines({"x.jpg", "y.jpg", "z.jpg"});
    QVERIFY(markedLines(f).empty());

    retype(f, 2, "x.jpg"); // the same as line 0
    QCOMPARE(f.Memo1->lines(), (Names{"x.jpg", "y.jpg", "x.jpg"}));
    QCOMPARE(markedLines(f), std::vector<int>{2});

    retype(f, 0, "w.jpg"); // no longer the same
    QVERIFY(markedLines(f).empty());

    retype(f, 0, "b.jpg"); // file 1 has it still when line 0 is renamed
    QCOMPARE(markedLines(f), std::vector<int>{0});
    retype(f, 0, "w.jpg");
    retype(f, 1, "a.jpg"); // the name line 0 frees
    QCOMPARE(f.Memo1->lines(), (Names{"w.jpg", "a.jpg", "x.jpg"}));
    QVERIFY(markedLines(f).empty());
    retype(f, 0, ""); // file 0 keeps its name: line 1 is refused too
    QCOMPARE(markedLines(f), (std::vector<int>{0, 1}));
    retype(f, 0, "a.jpg"); // left as it was, still keeping it
    QCOMPARE(markedLines(f), std::vector<int>{1});

    // Joining two lines pairs every later line with another file.
    f.Memo1->setLines({"b.jpg", "c.jpg", "d.jpg"});
    QCOMPARE(markedLines(f), (std::vector<int>{0, 1}));
    retype(f, 1, "");
    QTest::keyClick(f.Memo1, Qt::Key_Delete);
    QCOMPARE(f.Memo1->lines(), (Names{"b.jpg", "d.jpg"}));
    QCOMPARE(markedLines(f), std::vector<int>{0});
    QVERIFY(frameShown(f));
    QTest::keyClick(f.Memo1, Qt::Key_Return);
    QCOMPARE(f.Memo1->lines(), (Names{"b.jpg", "", "d.jpg"}));
    QCOMPARE(markedLines(f), (std::vector<int>{0, 1}));
    QVERIFY(!frameShown(f));
}

// Keys that add, join, split and retype lines, and pastes of several lines:
// after each, the marks stand for exactly what a replay of the whole batch
// refuses.
void TestPreviewMarks::keyEditsAgreeWithReplay() {
    Names files;
    for (int k = 0; k < 30; ++k)
        files.push_back("f" + std::to_string(k) + ".jpg");
    WindowFixture fx({.files = files});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    const auto* marks = f.findChild<quill::app::PreviewMarks*>();
    QVERIFY(marks);
    const Names listed = fx.items();
    std::mt19937 rng(5);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto name = [&] { return "f" + std::to_string(below(32)) + ".jpg"; };
    Names lines;
    for (int k = 0; k < 30; ++k)
        lines.push_back(name());
    f.Memo1->setLines(lines);
    f.Memo1->setFocus();
    for (int edit = 0; edit < 150; ++edit) {
        QTextCursor c(f.Memo1->document()->findBlockByNumber(below(f.Memo1->count() + 1)));
        const int kind = below(5);
        if (kind == 1) c.movePosition(QTextCursor::EndOfBlock);
        f.Memo1->setTextCursor(c);
        if (kind == 0) {
            QTest::keyClick(f.Memo1, Qt::Key_Return);
        } else if (kind == 1) {
            QTest::keyClick(f.Memo1, Qt::Key_Delete); // joins the next line
        } else if (kind == 2) {
            QTest::keyClick(f.Memo1, Qt::Key_Backspace); // joins the line before
        } else if (kind == 3) {
            retype(f, c.blockNumber(), QString::fromStdString(name()));
        } else if (edit % 10) {
            f.Memo1->insertPlainText(QString::fromStdString(name() + "\n" + name() + "\n"));
        } else {
            // More lines than are checked one by one, over some of the old.
            QTextCursor over = f.Memo1->textCursor();
            over.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, below(3));
            f.Memo1->setTextCursor(over);
            QString many;
            for (int k = 70 + below(3); k > 0; --k)
                many += QString::fromStdString(name()) + QLatin1Char('\n');
            f.Memo1->insertPlainText(many);
        }
        const Names now = f.Memo1->firstLines(int(listed.size()));
        const auto want = quill::naming::predictRefusals(
            listed, now, [](const std::string& n) { return WindowFixture::exists(n); });
        QVERIFY(quill::testing::marksSettled(f));
        if (marks->refusals() != want ||
            marks->filesWithoutLine() != std::max(0, 30 - f.Memo1->count()))
            QFAIL(qPrintable(QStringLiteral("edit %1 (kind %2): %3 refusals kept, %4 replayed")
                                 .arg(edit)
                                 .arg(kind)
                                 .arg(marks->refusals().size())
                                 .arg(want.size())));
    }
}

// Nothing shows while the box is empty, at start or once emptied; the rename
// button still fails on the first file, which has no line.
void TestPreviewMarks::quietWhileEmpty() {
    WindowFixture fx({.files = {"a.jpg", "b.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QVERIFY(quiet(f));
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, Names{refusal(3)});
    QVERIFY(quiet(f));

    QTest::mouseClick(f.Button1, Qt::LeftButton);
    f.Memo1->setFocus();
    QTest::keyClick(f.Memo1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.Memo1, Qt::Key_Delete);
    QCOMPARE(f.Memo1->count(), 0);
    QVERIFY(quiet(f));
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton); // other files, nothing to be out of date
    QVERIFY(quiet(f));
}

// After a rename that went through, the lines were made for the files as
// they were named: out of date, not red. A new preview, or an edit, makes
// them current again.
void TestPreviewMarks::cleanRenameLeavesPreviewOutOfDate() {
    WindowFixture fx({.files = {"a_1_2.jpg", "b_3_4.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QUILL_FETCH_ORDER(f);
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(f.Memo1->lines(), (Names{"k01_2.jpg", "k03_4.jpg"}));
    QVERIFY(quiet(f));
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QVERIFY(fx.errors.empty());
    QCOMPARE(fx.items(), (Names{"k01_2.jpg", "k03_4.jpg"}));
    QVERIFY(outOfDate(f));

    QTest::mouseClick(f.Button1, Qt::LeftButton); // each name is its file's own
    QVERIFY(quiet(f));

    // Out of date again; the user's edit checks the lines against the list as now.
    f.Memo1->setLines({"x.jpg", "y.jpg"});
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QVERIFY(outOfDate(f));
    retype(f, 1, "x.jpg");
    QCOMPARE(f.Memo1->lines(), (Names{"x.jpg", "x.jpg"}));
    QCOMPARE(markedLines(f), std::vector<int>{1}); // file 0 keeps x.jpg
    QVERIFY(!outOfDateShown(f));
}

// The show-all toggle lists other files: the lines, made for the images, are
// out of date. Listing the same names again makes them current.
void TestPreviewMarks::toggleListsOtherFiles() {
    WindowFixture fx({.files = {"a.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QUILL_FETCH_ORDER(f);
    f.Memo1->setLines({"memo2.txt"});
    QCOMPARE(markedLines(f), std::vector<int>{0}); // a file outside the list
    QVERIFY(!frameShown(f));

    QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
    QCOMPARE(fx.items(), (Names{"a.jpg", "memo2.txt", "memo3.txt"}));
    QVERIFY(outOfDate(f));
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
    QCOMPARE(fx.items(), Names{"a.jpg"});
    QCOMPARE(markedLines(f), std::vector<int>{0});
    QVERIFY(!outOfDateShown(f));

    QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
    QVERIFY(outOfDate(f));
    retype(f, 0, "x");                            // now a line for the list as it stands
    QCOMPARE(markedLines(f), std::vector<int>{}); // memo2.txt is renamed away first
    QVERIFY(frameShown(f));
    QVERIFY(!outOfDateShown(f));
    f.Memo1->setLines({"x", "memo3.txt", "y"});
    QCOMPARE(markedLines(f), std::vector<int>{1}); // memo3.txt is not renamed yet
    QVERIFY(!frameShown(f));
}

// A refused rename renames the files before it and lists nothing again: the
// marks tell what a second press meets, and the second press meets it.
void TestPreviewMarks::failedRenameUpdatesMarks() {
    WindowFixture fx({.files = {"a.jpg", "b.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QUILL_FETCH_ORDER(f);
    f.Memo1->setLines({"x.jpg", "x.jpg"});
    QCOMPARE(markedLines(f), std::vector<int>{1});
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, Names{refusal(183)});
    QVERIFY(fx.exists("x.jpg") && !fx.exists("a.jpg"));
    QCOMPARE(fx.items(), (Names{"a.jpg", "b.jpg"}));
    QCOMPARE(markedLines(f), (std::vector<int>{0, 1})); // a.jpg is gone, x.jpg taken
    QVERIFY(!outOfDateShown(f));

    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, (Names{refusal(183), refusal(2)}));
    QCOMPARE(markedLines(f), (std::vector<int>{0, 1}));

    // Listed again, the files are others: the lines were made for a.jpg.
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
    QCOMPARE(fx.items(), (Names{"b.jpg", "x.jpg"}));
    QVERIFY(outOfDate(f));
    retype(f, 0, "x.jpg");
    QCOMPARE(markedLines(f), std::vector<int>{0}); // x.jpg belongs to file 1 still
}

// The save command writes the template files into the folder: a line with one
// of their names is refused from then on.
void TestPreviewMarks::saveUpdatesMarks() {
    WindowFixture fx({.files = {"a.jpg", "b.jpg"}, .templates = false}); // no template files yet
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QUILL_FETCH_ORDER(f);
    fx.errors.clear(); // the two files were not there to load
    f.Memo1->setLines({"memo2.txt", "x.jpg"});
    QVERIFY(markedLines(f).empty());
    quill::testing::pressOkOnNextBox();
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QVERIFY(fx.errors.empty());
    QVERIFY(fx.exists("memo2.txt"));
    QCOMPARE(markedLines(f), std::vector<int>{0});
}

// Marks are put up for the lines in view and follow when the view moves.
void TestPreviewMarks::marksFollowTheView() {
    Names files, lines;
    for (int k = 0; k < 400; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.jpg", k);
        files.push_back(name);
        lines.push_back(k % 10 == 9 ? "dup.jpg" : "n" + std::string(name));
    }
    WindowFixture fx({.files = files});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    f.Memo1->setLines(lines);
    const auto top = markedLines(f);
    QVERIFY(!top.empty());
    QVERIFY(top.size() < 40);
    QCOMPARE(top.front(), 19); // line 9 renames the first; 19, 29... are refused
    for (int k : top)
        QCOMPARE(k % 10, 9);

    f.Memo1->setFocus();
    QTest::keyClick(f.Memo1, Qt::Key_End, Qt::ControlModifier);
    const auto bottom = markedLines(f);
    QVERIFY(!bottom.empty());
    QCOMPARE(bottom.back(), 399);
    for (int k : bottom)
        QCOMPARE(k % 10, 9);

    retype(f, 9, "first.jpg"); // from the top: now line 19 renames first
    const auto again = markedLines(f);
    QVERIFY(!again.empty());
    QCOMPARE(again.front(), 29);
}

// A marked line shows light red across the whole width of the box, on every
// row of a wrapped line; the frame shows red round it when files have no
// line.
void TestPreviewMarks::markLooks() {
    WindowFixture fx({.files = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    const std::string wrapped = "sub/" + std::string(40, 'w') + " " + std::string(40, 'v');
    f.Memo1->setLines({"x.jpg", "x.jpg", "", wrapped});
    QCOMPARE(markedLines(f), (std::vector<int>{1, 2, 3}));
    QVERIFY(frameShown(f));
    QApplication::processEvents();
    // One selection per line, however many rows it wraps over.
    QCOMPARE(f.Memo1->extraSelections().size(), 3);

    const QImage shot = f.Memo1->grab().toImage();
    const QColor marked = QColor::fromRgb(quill::app::markedLineRgb);
    // The colour at the right of the row holding position `pos` of the text.
    auto colourAt = [&](int pos) {
        QTextCursor c(f.Memo1->document());
        c.setPosition(pos);
        const QPoint mid = f.Memo1->viewport()->mapTo(f.Memo1, f.Memo1->cursorRect(c).center());
        return shot.pixelColor(f.Memo1->width() - 12, mid.y());
    };
    const QTextBlock last = f.Memo1->document()->findBlockByNumber(3);
    QVERIFY(f.Memo1->cursorRect(QTextCursor(last)).top() <
            f.Memo1
                ->cursorRect([&] {
                    QTextCursor c(last);
                    c.movePosition(QTextCursor::EndOfBlock);
                    return c;
                }())
                .top()); // it wraps
    QVERIFY(colourAt(0) != marked);
    QCOMPARE(colourAt(f.Memo1->document()->findBlockByNumber(1).position()), marked);
    QCOMPARE(colourAt(f.Memo1->document()->findBlockByNumber(2).position()), marked);
    QCOMPARE(colourAt(last.position()), marked);
    QCOMPARE(colourAt(last.position() + last.length() - 1), marked);
    QVERIFY(colourAt(last.position() + last.length()) != marked); // the empty block after
    const QColor edge = shot.pixelColor(1, f.Memo1->height() / 2);
    QVERIFY2(edge.red() > 180 && edge.green() < 60 && edge.blue() < 60, qPrintable(edge.name()));
    // The text is drawn as it was.
    QCOMPARE(f.Memo1->wholeText(), "x.jpg\r\nx.jpg\r\n\r\n" + wrapped + "\r\n");
}

// Memo1's accessible description names the marked lines and why, the files
// without a line, and the out-of-date state, and follows every change.
// Typing at the start of the line after a marked one: the mark stays on its
// own line and the new line shows unmarked.
void TestPreviewMarks::markKeepsToItsLine() {
    WindowFixture fx({.files = {"a.jpg", "b.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    f.Memo1->setFocus();
    QTest::keyClicks(f.Memo1, "b.jpg"); // taken by b.jpg, not yet renamed
    QTest::keyClick(f.Memo1, Qt::Key_Return);
    QTest::keyClicks(f.Memo1, "y");
    QCOMPARE(f.Memo1->lines(), (Names{"b.jpg", "y"}));
    QCOMPARE(markedLines(f), std::vector<int>{0});
    for (const auto& sel : f.Memo1->extraSelections()) {
        const QTextBlock own = f.Memo1->document()->findBlock(sel.cursor.selectionStart());
        QVERIFY(sel.cursor.selectionEnd() <= own.position() + own.length());
    }
}

void TestPreviewMarks::describedToScreenReaders() {
    WindowFixture fx({.files = {"a.jpg", "b.jpg", "c.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    fx.touch("notes.txt");
    QCOMPARE(description(f), QString());
    f.Memo1->setLines({"x.jpg", "x.jpg"});
    QCOMPARE(description(f), QStringLiteral("Переименование отклонит строки: строка 2 — это имя "
                                            "получит файл строкой выше (I/O error 183). "
                                            "Файлов без строки: 1."));
    retype(f, 1, "notes.txt");
    QCOMPARE(description(f), QStringLiteral("Переименование отклонит строки: строка 2 — имя "
                                            "занято файлом папки (I/O error 183). "
                                            "Файлов без строки: 1."));
    f.Memo1->setLines({"x.jpg", "sub/y.jpg", "y.jpg"});
    QCOMPARE(description(f), QStringLiteral("Переименование отклонит строки: строка 2 — "
                                            "недопустимое имя (Invalid filename)."));
    retype(f, 1, "z.jpg");
    QCOMPARE(description(f), QString());
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
    QCOMPARE(description(f), quill::app::outOfDateText() + QLatin1Char('.'));

    // A long list of refusals names the first twenty.
    Names files, lines;
    for (int k = 0; k < 30; ++k) {
        files.push_back("f" + std::to_string(k) + ".jpg");
        lines.push_back("same.jpg");
    }
    WindowFixture many({.files = files});
    QVERIFY(many.ready());
    many.form().Memo1->setLines(lines);
    const QString text = description(many.form());
    QVERIFY2(text.contains(QStringLiteral("строка 21 —")) &&
                 !text.contains(QStringLiteral("строка 22 —")) &&
                 text.endsWith(QStringLiteral("; и ещё 9.")),
             qPrintable(text));
}

// Under a dark theme the marked line's text is still readable on its light
// red, and the red frame and the out-of-date sign stand out from the box.
void TestPreviewMarks::readableOnDarkTheme() {
    WindowFixture fx({.files = {"a.jpg", "b.jpg", "c.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    using quill::app::ContrastRatio;
    const QColor marked = QColor::fromRgb(quill::app::markedLineRgb);
    // The light theme's text passes as it is: the marks leave it alone.
    f.Memo1->setLines({"x.jpg", "x.jpg"});
    QVERIFY(quill::testing::marksSettled(f));
    QVERIFY(!f.Memo1->extraSelections().isEmpty());
    QVERIFY(!f.Memo1->extraSelections().front().format.hasProperty(QTextFormat::ForegroundBrush));

    QPalette dark = f.palette();
    const QColor base(30, 30, 30);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    f.setPalette(dark);
    QApplication::processEvents();

    // The pixel of `area` that stands out most from `background`.
    auto clearest = [](const QImage& shot, const QRect& area, const QColor& background) {
        double best = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::max(best, ContrastRatio(shot.pixelColor(x, y), background));
        return best;
    };
    QImage shot = f.Memo1->grab().toImage();
    const QTextBlock line = f.Memo1->document()->findBlockByNumber(1);
    const QRect row = f.Memo1->cursorRect(QTextCursor(line))
                          .translated(f.Memo1->viewport()->pos())
                          .adjusted(0, 0, 60, 0);
    QCOMPARE(shot.pixelColor(f.Memo1->width() - 12, row.center().y()), marked);
    const double text = clearest(shot, row, marked);
    QVERIFY2(text >= 4.5, qPrintable(QString::number(text)));
    const double frame = ContrastRatio(shot.pixelColor(1, f.Memo1->height() / 2), base);
    QVERIFY2(frame >= 3, qPrintable(QString::number(frame)));

    QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
    QVERIFY(outOfDateShown(f));
    QApplication::processEvents();
    shot = f.Memo1->grab().toImage();
    const double sign = ContrastRatio(shot.pixelColor(1, f.Memo1->height() / 2), base);
    QVERIFY2(sign >= 3, qPrintable(QString::number(sign)));
    const QRect view = f.Memo1->viewport()->geometry();
    const QRect strip(view.left() + 2, view.bottom() + 4, view.width() - 4,
                      f.Memo1->height() - view.bottom() - 8);
    const QColor stripBackground = shot.pixelColor(strip.right() - 1, strip.top());
    const double words = clearest(shot, strip, stripBackground);
    QVERIFY2(words >= 4.5, qPrintable(QString::number(words)));
}

QUILL_WINDOW_TEST_MAIN(TestPreviewMarks)
#include "tst_preview_marks.moc"
