// A preview of many lines: Memo1 takes them in steps between paints. Its line
// list reads every line from the start; an edit, and a command given while
// they arrive, wait for them; nothing of lines replaced meanwhile comes late.
#include <QSignalSpy>
#include <algorithm>

#include "app/preview/preview_marks.h"
#include "tests/support/window_fixture.h"

using quill::app::TMemo;
using quill::testing::marksSettled;
using quill::testing::WindowFixture;
using Lines = std::vector<std::string>;

namespace {

// More than the box takes at once: several steps between paints.
constexpr int many = 20000;

// Lines of every kind the box escapes, and one longer than a line reads.
Lines manyLines() {
    Lines lines;
    for (int k = 0; k < many; ++k)
        lines.push_back("line_" + std::to_string(k) + ".jpg");
    lines[3] = "\xff\xfe bytes";
    lines[many - 5] = std::string("cr\r lf\n nul") + '\0' + "end";
    lines[many - 3] = std::string(TMemo::lineLimit + 7, 'x');
    lines[many - 2] = "";
    return lines;
}

Lines limitedLines(Lines lines) {
    for (std::string& l : lines)
        if (l.size() > TMemo::lineLimit) l.resize(TMemo::lineLimit);
    return lines;
}

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

bool arrive(TMemo& memo) {
    return QTest::qWaitFor([&] { return !memo.linesArriving(); }, 20000);
}

} // namespace

class TestLongPreview : public QObject {
    Q_OBJECT
private slots:
    void readWhileArriving();
    void replacedWhileArriving_data();
    void replacedWhileArriving();
    void editWaitsForLines();
    void commandWaitsForLines_data();
    void commandWaitsForLines();
    void marksAfterLastLine();
};

// Every rule of the line list holds while the lines arrive as after.
void TestLongPreview::readWhileArriving() {
    TMemo memo(nullptr);
    memo.resize(225, 361);
    memo.show();
    const Lines lines = manyLines();
    const Lines read = limitedLines(lines);
    QSignalSpy arrived(&memo, &TMemo::linesArrived);
    memo.setLines(lines);
    const auto readsAll = [&] {
        QCOMPARE(memo.count(), many);
        QCOMPARE(memo.line(3), lines[3]);
        QCOMPARE(memo.line(many - 5), lines[many - 5]);
        QCOMPARE(memo.line(many - 3), read[many - 3]);
        QCOMPARE(memo.line(many), std::string());
        QCOMPARE(memo.lines(), read);
        Lines more = read;
        more.resize(many + 2);
        QCOMPARE(memo.firstLines(many + 2), more);
        QCOMPARE(memo.wholeText(), joined(lines));
    };
    // Returned with a screenful in and the rest to come.
    QVERIFY(memo.linesArriving());
    QVERIFY(memo.document()->blockCount() < many);
    readsAll();
    QVERIFY(arrive(memo));
    QCOMPARE(arrived.count(), 1);
    QCOMPARE(memo.document()->blockCount(), many + 1);
    readsAll();
    // The steps are not edits: there is nothing to undo.
    QVERIFY(!memo.document()->isUndoAvailable());
}

void TestLongPreview::replacedWhileArriving_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<Lines>("after");
    QTest::newRow("clear") << "clear" << Lines{};
    QTest::newRow("whole text") << "whole text" << Lines{"a", "b"};
    QTest::newRow("fewer lines") << "lines" << Lines{"x"};
}

// Lines given up before they are in never come.
void TestLongPreview::replacedWhileArriving() {
    QFETCH(QString, how);
    QFETCH(Lines, after);
    TMemo memo(nullptr);
    memo.show();
    memo.setLines(manyLines());
    QVERIFY(memo.linesArriving());
    if (how == "clear")
        memo.clear();
    else if (how == "whole text")
        memo.setWholeText("a\r\nb");
    else
        memo.setLines(after);
    QVERIFY(!memo.linesArriving());
    QTest::qWait(200);
    QCOMPARE(memo.lines(), after);
    QVERIFY(!memo.document()->toPlainText().contains(QStringLiteral("line_")));
    // An add waits for the lines before it.
    memo.setLines(manyLines());
    memo.add("added");
    QVERIFY(!memo.linesArriving());
    QCOMPARE(memo.count(), many + 1);
    QCOMPARE(memo.line(many), "added");
}

// Moving through the lines in so far does not wait; a key that edits does,
// and lands where it was typed; the undo takes back that key alone.
void TestLongPreview::editWaitsForLines() {
    TMemo memo(nullptr);
    memo.show();
    const Lines lines = manyLines();
    memo.setLines(lines);
    QTest::keyClick(&memo, Qt::Key_Down);
    QVERIFY(memo.linesArriving());
    QTest::keyClick(&memo, Qt::Key_Home);
    QTest::keyClick(&memo, Qt::Key_Z);
    QVERIFY(!memo.linesArriving());
    QCOMPARE(memo.count(), many);
    QCOMPARE(memo.line(1), "z" + lines[1]);
    QCOMPARE(memo.line(0), lines[0]);
    QCOMPARE(memo.line(many - 1), lines[many - 1]);
    QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(memo.line(1), lines[1]);
    QCOMPARE(memo.lines(), limitedLines(lines));
    QVERIFY(!memo.document()->isUndoAvailable());
}

void TestLongPreview::commandWaitsForLines_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("rename") << "Button2";
    QTest::newRow("show-all toggle") << "CheckBox1";
}

// A command given right after the preview runs once every line is in: the
// rename gives each file its own line, the marks of the toggle's listings
// check all of them.
void TestLongPreview::commandWaitsForLines() {
    QFETCH(QString, command);
    std::vector<std::string> names;
    for (int k = 0; k < many; ++k)
        names.push_back("a_" + std::to_string(k + 1) + "_2.jpg");
    WindowFixture fx({.files = names});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    QCOMPARE(f.FileListBox1->list().count(), many);
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QVERIFY(f.Memo1->linesArriving());
    const Lines olds = fx.items();
    const Lines news = f.Memo1->lines();
    QTest::mouseClick(f.findChild<QWidget*>(command), Qt::LeftButton, {}, QPoint(6, 11));
    QVERIFY(!f.Memo1->linesArriving());
    QCOMPARE(f.Memo1->document()->blockCount(), many + 1);
    QCOMPARE(fx.errors, Lines{});
    if (command == "Button2") {
        for (size_t k = 0; k < olds.size(); k += 1999)
            QVERIFY(!fx.exists(olds[k]) && fx.exists(news[k]));
        Lines sorted = fx.items();
        std::sort(sorted.begin(), sorted.end());
        Lines expected = news;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(sorted, expected);
    } else {
        QVERIFY(marksSettled(f));
        QCOMPARE(f.Memo1->lines(), news);
    }
}

// No mark stands while the lines arrive; once the last is in, a refusal
// among the lines still to come at the click is marked.
void TestLongPreview::marksAfterLastLine() {
    std::vector<std::string> names;
    for (int k = 0; k < many - 1; ++k)
        names.push_back("a_" + std::to_string(k + 1) + "_2.jpg");
    names.push_back("z_1_2.jpg"); // listed last, named as a_1_2.jpg is
    WindowFixture fx({.files = names});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    const auto* marks = f.findChild<quill::app::PreviewMarks*>();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QVERIFY(f.Memo1->linesArriving());
    QVERIFY(marks->refusals().empty());
    QVERIFY(f.Memo1->extraSelections().isEmpty());
    QVERIFY(arrive(*f.Memo1));
    QVERIFY(marksSettled(f));
    QTRY_COMPARE(marks->refusals().size(), size_t(1));
    QCOMPARE(marks->refusals()[0].index, many - 1);
    QCOMPARE(marks->refusals()[0].code, 183);
}

QUILL_WINDOW_TEST_MAIN(TestLongPreview)
#include "tst_long_preview.moc"
