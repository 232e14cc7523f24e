// The undo of the last batch through the real window: Ctrl+Z on the file
// list and the list's menu item ask first (Return confirms, Escape cancels),
// then take the batch back and read the list again; Ctrl+Z in a text box
// stays the box's own; the undo journal outlasts the window where the journal
// can be written, and the window says which.
#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/preview/preview_marks.h"
#include "app/title.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/window_fixture.h"

using quill::app::PreviewMarks;
using quill::app::undoHintText;
using quill::testing::WindowFixture;
using Names = std::vector<std::string>;

namespace {

// What the question box showed, and whether one did.
struct Question {
    bool shown = false;
    QString caption, text, defaultButton;
};

// Answers the next question box with a key, as the user does, noting what
// it showed.
void answerNextBox(Qt::Key key, Question& seen, int tries = 50) {
    QTimer::singleShot(10, [key, &seen, tries] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (tries > 0) answerNextBox(key, seen, tries - 1);
            return;
        }
        seen.shown = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        QTest::keyClick(box, key);
    });
}

void pressCtrlZ(QWidget* w) {
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
}

PreviewMarks& marksOf(quill::app::TForm1& f) {
    return *f.findChild<PreviewMarks*>();
}

QString signOf(quill::app::TForm1& f) {
    return f.Memo1->findChild<QWidget*>(quill::app::outOfDateSignName)
        ->property("message")
        .toString();
}

const Names before = {"a_1_2.jpg", "b_3_4.jpg"};
const Names after = {"k01_2.jpg", "k03_4.jpg"};

void previewAndRename(quill::app::TForm1& f) {
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QTest::mouseClick(f.Button2, Qt::LeftButton);
}

} // namespace

class TestWindowUndo : public QObject {
    Q_OBJECT
private slots:
    void ctrlZOnList();
    void ctrlZOnShare();
    void menuItem();
    void escapeCancels();
    void ctrlZInTextBoxes();
    void afterRestart();
    void afterRefusedBatch();
    void refusalShown();
    void journalUnwritable();
};

// Ctrl+Z with the focus on the list: the question, then the files back, the
// list read again and the preview, made for these names, current again. A
// second Ctrl+Z does nothing.
void TestWindowUndo::ctrlZOnList() {
    WindowFixture fx({.files = before});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    const QString description = f.FileListBox1->accessibleDescription();
    previewAndRename(f);
    QCOMPARE(fx.items(), after);
    QCOMPARE(marksOf(f).state(), PreviewMarks::State::outOfDate);
    QVERIFY(signOf(f).endsWith(undoHintText(true)));
    QCOMPARE(f.FileListBox1->accessibleDescription(), description + ". " + undoHintText(true));

    Question seen;
    answerNextBox(Qt::Key_Return, seen);
    pressCtrlZ(f.FileListBox1);
    QVERIFY(seen.shown);
    QCOMPARE(seen.caption, QString::fromStdString(quill::app::Title()));
    QVERIFY2(seen.text.startsWith("Отменить переименование 2 файлов?"), qPrintable(seen.text));
    QCOMPARE(seen.defaultButton, QString("Да"));
    QVERIFY(fx.errors.empty());
    QCOMPARE(fx.items(), before);
    QVERIFY(fx.exists("a_1_2.jpg") && fx.exists("b_3_4.jpg") && !fx.exists("k01_2.jpg"));
    QCOMPARE(marksOf(f).state(), PreviewMarks::State::current);
    QCOMPARE(f.FileListBox1->accessibleDescription(), description);
    QVERIFY(!f.UndoAction->isEnabled());

    Question again;
    answerNextBox(Qt::Key_Return, again, 5);
    pressCtrlZ(f.FileListBox1);
    QTest::qWait(100);
    QVERIFY(!again.shown);
    QCOMPARE(fx.items(), before);
}

// On a share that numbers a file by the name it is looked up by, as sshfs
// does, a whole batch is taken back all the same: Ctrl+Z, Return, the files
// back, no error shown.
void TestWindowUndo::ctrlZOnShare() {
    quill::testing::FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    share.setInodesByName(true);
    WindowFixture fx({.files = {"a_1_2.jpg", "b_3_4.jpg", "c_5_6.jpg"}, .folder = share.path()});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    previewAndRename(f);
    QCOMPARE(fx.items(), (Names{"k01_2.jpg", "k03_4.jpg", "k05_6.jpg"}));
    Question seen;
    answerNextBox(Qt::Key_Return, seen);
    pressCtrlZ(f.FileListBox1);
    QVERIFY(seen.shown);
    QVERIFY2(seen.text.startsWith("Отменить переименование 3 файлов?"), qPrintable(seen.text));
    QCOMPARE(fx.errors, Names{});
    QCOMPARE(fx.items(), (Names{"a_1_2.jpg", "b_3_4.jpg", "c_5_6.jpg"}));
}

// The list's context menu holds the item, which does what Ctrl+Z does.
void TestWindowUndo::menuItem() {
    WindowFixture fx({.files = before});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QCOMPARE(f.FileListBox1->contextMenuPolicy(), Qt::ActionsContextMenu);
    QVERIFY(f.FileListBox1->actions().contains(f.UndoAction));
    QCOMPARE(f.UndoAction->text(), QString("Отменить переименование"));
    QVERIFY(!f.UndoAction->isEnabled());
    previewAndRename(f);
    QVERIFY(f.UndoAction->isEnabled());
    Question seen;
    answerNextBox(Qt::Key_Return, seen);
    f.UndoAction->trigger();
    QVERIFY(seen.shown);
    QCOMPARE(fx.items(), before);
}

void TestWindowUndo::escapeCancels() {
    WindowFixture fx({.files = before});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    previewAndRename(f);
    Question seen;
    answerNextBox(Qt::Key_Escape, seen);
    pressCtrlZ(f.FileListBox1);
    QVERIFY(seen.shown);
    QCOMPARE(fx.items(), after);
    QVERIFY(fx.exists("k01_2.jpg") && fx.exists("k03_4.jpg"));
    QVERIFY(f.UndoAction->isEnabled());
}

// In Memo1 and the fields Ctrl+Z undoes the typing, never the batch.
void TestWindowUndo::ctrlZInTextBoxes() {
    WindowFixture fx({.files = before});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    previewAndRename(f);
    const std::string preview = f.Memo1->wholeText();
    f.Memo1->setFocus();
    f.Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.Memo1, "typed");
    QVERIFY(f.Memo1->wholeText() != preview);
    Question seen;
    answerNextBox(Qt::Key_Return, seen, 5);
    pressCtrlZ(f.Memo1);
    QCOMPARE(f.Memo1->wholeText(), preview);
    f.Edit5->setFocus();
    f.Edit5->end(false);
    QTest::keyClicks(f.Edit5, "x");
    QCOMPARE(f.Edit5->text(), QString("kx"));
    pressCtrlZ(f.Edit5);
    QCOMPARE(f.Edit5->text(), QString("k"));
    QTest::qWait(100);
    QVERIFY(!seen.shown);
    QCOMPARE(fx.items(), after);
    QVERIFY(fx.exists("k01_2.jpg"));
}

// The next start in the folder offers the same undo, and nothing pops up by
// itself.
void TestWindowUndo::afterRestart() {
    WindowFixture fx({.files = before});
    QVERIFY(fx.ready());
    previewAndRename(fx.form());
    fx.close();
    Question unasked;
    answerNextBox(Qt::Key_Escape, unasked, 5);
    QVERIFY(fx.open());
    auto& f = fx.form();
    QTest::qWait(100);
    QVERIFY(!unasked.shown);
    QCOMPARE(fx.items(), after);
    QVERIFY(f.UndoAction->isEnabled());
    QVERIFY(f.FileListBox1->accessibleDescription().endsWith(undoHintText(true)));
    Question seen;
    answerNextBox(Qt::Key_Return, seen);
    pressCtrlZ(f.FileListBox1);
    QVERIFY(seen.shown);
    QCOMPARE(fx.items(), before);
    QVERIFY(fx.exists("a_1_2.jpg") && fx.exists("b_3_4.jpg"));
}

// A batch stopped by a refusal part-way: the files it moved go back, the
// others stay as they were.
void TestWindowUndo::afterRefusedBatch() {
    WindowFixture fx({.files = {"a_1_2.jpg", "b_1_2.jpg", "c_5_6.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    previewAndRename(f);
    QCOMPARE(fx.errors, Names{"I/O error 183."});
    QVERIFY(fx.exists("k01_2.jpg") && fx.exists("b_1_2.jpg") && fx.exists("c_5_6.jpg"));
    QVERIFY(f.UndoAction->isEnabled());
    Question seen;
    answerNextBox(Qt::Key_Return, seen);
    pressCtrlZ(f.FileListBox1);
    QVERIFY2(seen.text.startsWith("Отменить переименование 1 файла?"), qPrintable(seen.text));
    QCOMPARE(fx.errors.size(), size_t{1});
    QCOMPARE(fx.items(), (Names{"a_1_2.jpg", "b_1_2.jpg", "c_5_6.jpg"}));
    QVERIFY(!fx.exists("k01_2.jpg"));
}

// An old name taken since: the undo stops there with the rename's own error,
// the files it took back stay back.
void TestWindowUndo::refusalShown() {
    WindowFixture fx({.files = before});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    previewAndRename(f);
    fx.touch("a_1_2.jpg", "another file");
    Question seen;
    answerNextBox(Qt::Key_Return, seen);
    pressCtrlZ(f.FileListBox1);
    QCOMPARE(fx.errors, Names{"I/O error 183."});
    QCOMPARE(fx.captions, Names{quill::app::Title()});
    QVERIFY(fx.exists("b_3_4.jpg") && fx.exists("k01_2.jpg") && !fx.exists("k03_4.jpg"));
    QCOMPARE(quill::testing::readAll("a_1_2.jpg"), std::string("another file"));
    QVERIFY(f.UndoAction->isEnabled());
}

// Where the journal cannot be written the rename runs all the same; the way
// back lasts as long as the window, and the window says so.
void TestWindowUndo::journalUnwritable() {
    WindowFixture fx({.files = before});
    QVERIFY(fx.ready());
    // A file where the state folder would go.
    const QString file =
        QFileInfo(fx.path()).absolutePath() + "/in-the-way-" + QFileInfo(fx.path()).fileName();
    fx.touch(QFile::encodeName(file).toStdString());
    qputenv("XDG_STATE_HOME", QFile::encodeName(file));
    auto& f = fx.form();
    previewAndRename(f);
    QCOMPARE(fx.items(), after);
    QVERIFY(signOf(f).endsWith(undoHintText(false)));
    QVERIFY(f.FileListBox1->accessibleDescription().endsWith(undoHintText(false)));
    fx.close();
    QVERIFY(fx.open());
    QVERIFY(!fx.form().UndoAction->isEnabled());
    QFile::remove(file);
}

QUILL_WINDOW_TEST_MAIN(TestWindowUndo)
#include "tst_window_undo.moc"
