// The rename and save commands and the loading of the templates, driven
// through the real window.
#include <QMessageBox>
#include <QTimer>

#include "tests/support/window_fixture.h"

using quill::testing::currentDir;
using quill::testing::readAll;
using quill::testing::WindowFixture;

// Puts files in a fresh folder, clicks the form's buttons and compares the lists, the files on
// disk and the errors collected in the fixture. Button1 fills Memo1 with new names built from the
// listed files and the templates in Memo2 and Memo3; Button2 renames the files to what Memo1 then
// holds; Button3 writes both templates to disk. File names in the checks are relative, so they
// depend on the fixture's folder being the current one. Tests of the loading hold back the window,
// since the templates are read as it opens.
class TestWindowCommands : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this slot with the test by its _data suffix and runs the test once per row.
    void startWithoutTemplates_data();
    void startWithoutTemplates();
    void startLoadsTemplates();
    void saveWritesBothFiles();
    void confirmationLeavesWindowUsable();
    void renameRoad();
    void renameStopsAtRefusal();
    void renameRefusesLeavingFolder();
    void renameTwiceKeepsNames();
};

void TestWindowCommands::startWithoutTemplates_data() {
    QTest::addColumn<bool>("find");
    QTest::addColumn<bool>("put");
    QTest::addColumn<QString>("missing");
    // With both files absent the single error names memo2.txt, so the failure on memo3.txt adds no
    // second one.
    QTest::newRow("none") << false << false << "memo2.txt";
    QTest::newRow("find only") << true << false << "memo3.txt";
    QTest::newRow("put only") << false << true << "memo2.txt";
}

// One error, shown before the window is visible; a list whose file was not
// read keeps its layout lines; the window then opens with its list filled.
void TestWindowCommands::startWithoutTemplates() {
    QFETCH(bool, find);
    QFETCH(bool, put);
    QFETCH(QString, missing);
    // The window is not opened here, so the template files of the row can be put in place before
    // open() reads them.
    WindowFixture fx({.files = {"a_1_2.jpg"}, .show = false, .templates = false});
    QVERIFY(fx.ready());
    if (find) fx.touch("memo2.txt", "scan\r\n");
    if (put) fx.touch("memo3.txt", "_s\r\n");
    // Starts as true so that the check below passes only if the presenter ran and found the window
    // not visible.
    bool visibleAtError = true;
    // Takes the place of the fixture's presenter, so it must itself add to fx.errors, and it must
    // be set before open().
    quill::app::SetErrorPresenter([&](const std::string& text, const std::string&) {
        fx.errors.push_back(text);
        visibleAtError = quill::app::Form1 && quill::app::Form1->isVisible();
    });
    QVERIFY(fx.open());
    QCOMPARE(fx.errors.size(), size_t(1));
    QVERIFY(!visibleAtError);
    const std::string path = currentDir() + "/" + missing.toStdString();
    QCOMPARE(fx.errors[0], "Cannot open file \"" + path + "\". No such file or directory.");
    auto& f = fx.form();
    QCOMPARE(f.Memo2->lines(), (find ? std::vector<std::string>{"scan"}
                                     : std::vector<std::string>{"ucheta", "zaveritel"}));
    // The put list is loaded although the find list was not.
    QCOMPARE(f.Memo3->lines(), (put ? std::vector<std::string>{"_s"}
                                    : std::vector<std::string>{"list_ucheta", "list_zaveritel"}));
    QCOMPARE(fx.items(), std::vector<std::string>{"a_1_2.jpg"});
}

void TestWindowCommands::startLoadsTemplates() {
    WindowFixture fx({.files = {"scan_1_2.jpg"}, .show = false});
    QVERIFY(fx.ready());
    // A lone LF and a lone CR each end a line, and the CR at the end adds no empty third line.
    fx.touch("memo2.txt", "scan\nx\r");
    fx.touch("memo3.txt", "_s\rX");
    QVERIFY(fx.open());
    QVERIFY(fx.errors.empty());
    auto& f = fx.form();
    QCOMPARE(f.Memo2->lines(), (std::vector<std::string>{"scan", "x"}));
    // The lone CR comes back as CRLF, while the last line, which had no break, gets none.
    QCOMPARE(f.Memo3->wholeText(), std::string("_s\r\nX"));
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    // From scan_1_2.jpg: k, then 1 as 01, then _2, and "_s" from the put line that matches the
    // find line "scan".
    QCOMPARE(f.Memo1->lines(), std::vector<std::string>{"k01_2_s.jpg"});
}

void TestWindowCommands::saveWritesBothFiles() {
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& f = fx.form();
    f.Memo3->setFocus();
    // The text ends with a line break, so the typed word becomes a third line, saved without a
    // break after it.
    f.Memo3->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.Memo3, "typed");
    // Armed before the click, because the box opens during it.
    quill::testing::pressOkOnNextBox();
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QVERIFY(fx.errors.empty());
    QCOMPARE(readAll("memo2.txt"), std::string("ucheta\r\nzaveritel\r\n"));
    QCOMPARE(readAll("memo3.txt"), std::string("list_ucheta\r\nlist_zaveritel\r\ntyped"));
}

// The box has no owner: the window takes clicks while it waits for OK.
void TestWindowCommands::confirmationLeavesWindowUsable() {
    WindowFixture fx({.files = {"a_12_b_3.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QString text, caption;
    // Starts as a value the box must not have, so the NoIcon check fails if the handler never ran.
    QMessageBox::Icon icon = QMessageBox::Critical;
    bool previewedMeanwhile = false;
    quill::testing::onNextBox([&](QMessageBox* box) {
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        QVERIFY(box->parentWidget() == nullptr);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        // Must come before the click on OK: one listed file gives one line in Memo1, which proves
        // the form handled a click with the box still open.
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        previewedMeanwhile = f.Memo1->count() == 1;
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    // Read straight after the click without waiting, so the click on Button3 must not return
    // before the box has been answered.
    QCOMPARE(text, QString("Выполнено"));
    QCOMPARE(caption, QString("Сохранение шаблонов"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QVERIFY(previewedMeanwhile);
}

void TestWindowCommands::renameRoad() {
    WindowFixture fx({.files = {"a_12_b_3.jpg", "notes.txt"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QVERIFY(fx.errors.empty());
    // The numbers 12 and 3 are kept and the b between them is dropped; notes.txt is neither listed
    // nor renamed.
    QCOMPARE(fx.items(), std::vector<std::string>{"k012_3.jpg"});
    QVERIFY(fx.exists("k012_3.jpg") && !fx.exists("a_12_b_3.jpg") && fx.exists("notes.txt"));
    QCOMPARE(f.Memo1->lines(), std::vector<std::string>{"k012_3.jpg"});
}

// Two files get the same name: the first is renamed, the second refused, and
// the list is not read again.
void TestWindowCommands::renameStopsAtRefusal() {
    WindowFixture fx({.files = {"a_1_2.jpg", "b_1_2.jpg", "c_5_6.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, std::vector<std::string>{"I/O error 183."});
    // a_1_2.jpg and b_1_2.jpg both lead to k01_2.jpg. The batch ends at the second, so c_5_6.jpg
    // keeps its name although k05_6.jpg would be free.
    QVERIFY(fx.exists("k01_2.jpg") && fx.exists("b_1_2.jpg") && fx.exists("c_5_6.jpg"));
    QCOMPARE(fx.items(), (std::vector<std::string>{"a_1_2.jpg", "b_1_2.jpg", "c_5_6.jpg"}));
}

void TestWindowCommands::renameRefusesLeavingFolder() {
    WindowFixture fx({.files = {"a_1_2.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    // Typed straight into Memo1 without a preview, since the rename takes its names from there.
    f.Memo1->setWholeText("../x.jpg\r\n");
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, std::vector<std::string>{"Invalid filename."});
    QVERIFY(fx.exists("a_1_2.jpg"));
    QVERIFY(!fx.exists("../x.jpg"));
}

void TestWindowCommands::renameTwiceKeepsNames() {
    WindowFixture fx({.files = {"a_1_2.jpg", "a_3_4.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    // The list now holds the new names and Memo1 still has the same ones, so each file is renamed
    // to itself, which must not count as a name already taken.
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QVERIFY(fx.errors.empty());
    QCOMPARE(fx.items(), (std::vector<std::string>{"k01_2.jpg", "k03_4.jpg"}));
}

// The application object has to exist before a test builds a widget. The moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QUILL_WINDOW_TEST_MAIN(TestWindowCommands)
#include "tst_window_commands.moc"
