// The text boxes as the user fills them: characters the text document takes
// for its own, Shift+Enter, pastes, and the capacity that holds for every way
// text comes in.
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTextBlock>

#include "platform/display_text.h"
#include "templates/line_list.h"
#include "tests/support/window_fixture.h"

using quill::app::TMemo;
using quill::testing::readAll;
using quill::testing::WindowFixture;
using Lines = std::vector<std::string>;

namespace {

std::string utf8(char32_t c) {
    return QString::fromUcs4(&c, 1).toStdString();
}

// A text of n lines of one byte each, every line ending with CR LF.
std::string shortLines(size_t n) {
    std::string text;
    text.reserve(3 * n);
    for (size_t i = 0; i < n; ++i)
        text += "a\r\n";
    return text;
}

void paste(TMemo& memo, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    memo.setFocus();
    memo.paste();
}

// Types each character as a key that carries it, as a keyboard layout or a
// compose sequence gives it (QTest::keyClicks takes only Latin-1).
void typeText(QWidget* w, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            QTest::keyClick(w, Qt::Key_Return);
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

} // namespace

class TestMemo : public QObject {
    Q_OBJECT
private slots:
    void everyCodePointKeepsItsLine();
    void specialCharacters_data();
    void specialCharacters();
    void shiftEnterMakesNewLine_data();
    void shiftEnterMakesNewLine();
    void separatorsTypedOrPasted();
    void editingKeys();
    void capacityTyping();
    void capacityPaste();
    void capacitySaveAndNextLoad();
    void saveRefusesWhatNextStartRefuses();
};

// Every code point but the line breaks themselves, one per line between two
// letters: the box reads back as many lines as were put in, each with its
// bytes, whether it takes a whole text or the lines of a preview.
void TestMemo::everyCodePointKeepsItsLine() {
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    TMemo memo(nullptr);
    for (char32_t base = 1; base <= 0x10FFFF; base += 0x10000) {
        Lines lines;
        std::string text;
        for (char32_t c = base; c < base + 0x10000 && c <= 0x10FFFF; ++c) {
            if ((c >= 0xD800 && c <= 0xDFFF) || c == '\n' || c == '\r') continue;
            lines.push_back("a" + utf8(c) + "b");
            text += lines.back() + "\r\n";
        }
        memo.setWholeText(text);
        QCOMPARE(memo.count(), int(lines.size()));
        QCOMPARE(memo.wholeText(), text);
        const Lines read = memo.firstLines(memo.count());
        for (size_t k = 0; k < lines.size(); ++k)
            QVERIFY2(read[k] == lines[k], qPrintable(QString::number(uint(base + k), 16)));
        memo.setLines(lines);
        QCOMPARE(memo.count(), int(lines.size()));
        QCOMPARE(memo.wholeText(), text);
    }
}

void TestMemo::specialCharacters_data() {
    QTest::addColumn<uint>("code");
    for (uint c : {0xFDD0u, 0xFDD1u, 0xFDDFu, 0xFDEFu, 0x2028u, 0x2029u, 0xFFFCu, 0xFEFFu, 0xF700u,
                   0xF7FFu, 0xFFFEu, 0xFFFFu, 0x00A0u})
        QTest::newRow(qPrintable(QString("U+%1").arg(c, 4, 16, QChar('0')).toUpper())) << c;
}

// A find line holding the character, loaded, used and saved; the same
// character typed into a template field: one preview line per file.
void TestMemo::specialCharacters() {
    QFETCH(uint, code);
    const std::string c = utf8(char32_t(code));
    const std::string find = "x" + c + "y\r\nucheta\r\n";
    const std::string put = "list_x" + c + "\r\nlist_ucheta\r\n";
    WindowFixture fx({.files = {"b_3_4.jpg", "ucheta_1_2.jpg", "x" + c + "y_5_6.jpg"},
                      .show = false,
                      .templates = false});
    QVERIFY(fx.ready());
    fx.touch("memo2.txt", find);
    fx.touch("memo3.txt", put);
    QVERIFY(fx.open());
    auto& f = fx.form();
    QVERIFY(fx.errors.empty());
    QCOMPARE(f.Memo2->lines(), (Lines{"x" + c + "y", "ucheta"}));
    QCOMPARE(f.Memo3->count(), 2);

    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(f.Memo1->lines(),
             (Lines{"k03_4.jpg", "k01_2list_ucheta.jpg", "k05_6list_x" + c + ".jpg"}));

    // Typed into a field, a private-use escape stands for its byte; a field
    // holds one line, so a line or paragraph separator ends what it takes.
    const QString prefix = "k" + QString::fromStdString(c);
    f.Edit5->setText(prefix);
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(f.Memo1->count(), 3);
    const bool lineBreak = code == 0x2028 || code == 0x2029;
    QCOMPARE(f.Memo1->line(0),
             (lineBreak ? std::string("k") : quill::testing::bytesOf(prefix)) + "03_4.jpg");

    quill::testing::pressOkOnNextBox();
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QVERIFY(fx.errors.empty());
    QCOMPARE(readAll("memo2.txt"), find);
    QCOMPARE(readAll("memo3.txt"), put);
}

void TestMemo::shiftEnterMakesNewLine_data() {
    QTest::addColumn<QString>("memo");
    QTest::addColumn<int>("key");
    QTest::newRow("Memo1 Return") << "Memo1" << int(Qt::Key_Return);
    QTest::newRow("Memo2 Enter") << "Memo2" << int(Qt::Key_Enter);
    QTest::newRow("Memo3 Return") << "Memo3" << int(Qt::Key_Return);
}

void TestMemo::shiftEnterMakesNewLine() {
    QFETCH(QString, memo);
    QFETCH(int, key);
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto* m = fx.form().findChild<TMemo*>(memo);
    QVERIFY(m);
    m->clear();
    m->setFocus();
    QTest::keyClicks(m, "a");
    QTest::keyClick(m, Qt::Key(key), Qt::ShiftModifier);
    QTest::keyClicks(m, "b");
    QCOMPARE(m->lines(), (Lines{"a", "b"}));
    QCOMPARE(m->wholeText(), std::string("a\r\nb"));
    QCOMPARE(m->document()->blockCount(), 2);
    QVERIFY(!m->document()->toRawText().contains(QChar::LineSeparator));
}

// Line and paragraph separators and the text document's frame markers, typed
// or pasted, never hide inside a line: the breaks become lines, pasted markers
// their bytes (typed, a noncharacter is not taken, as no control character is).
void TestMemo::separatorsTypedOrPasted() {
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& m = *fx.form().Memo1;
    const QString text = QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c\r\nd\re" +
                         QChar(0xFDD0) + "f" + QChar(0xFDD1);
    const Lines expected{"a", "b", "c", "d",
                         "e\xef\xb7\x90"
                         "f\xef\xb7\x91"};
    paste(m, text);
    QCOMPARE(m.lines(), expected);
    QCOMPARE(m.document()->blockCount(), 5);
    m.clear();
    typeText(&m, text + QChar(0xFFFC));
    QCOMPARE(m.lines(), (Lines{"a", "b", "c", "d", "ef\xef\xbf\xbc"}));
    QCOMPARE(m.document()->blockCount(), 5);
    // An input method's text is taken the same way.
    m.clear();
    QInputMethodEvent commit;
    commit.setCommitString(QString("g") + QChar(0x2028) + "h" + QChar(0xFDD1));
    QApplication::sendEvent(&m, &commit);
    QCOMPARE(m.lines(), (Lines{"g", "h\xef\xb7\x91"}));
    // A paste of what another box shows keeps its bytes.
    m.clear();
    paste(m, QString::fromStdU16String(quill::platform::decodeForDisplay("caf\xe9\xef\xb7\x90")));
    QCOMPARE(m.lines(), Lines{"caf\xe9\xef\xb7\x90"});
}

// The editing keys as the X11 keyboard gives them: Backspace, Delete and the
// Ctrl shortcuts carry a control character as their text.
void TestMemo::editingKeys() {
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& m = *fx.form().Memo2;
    auto& other = *fx.form().Memo3;
    const auto key = [](QWidget& w, Qt::Key k, Qt::KeyboardModifiers mods, char text) {
        QKeyEvent press(QEvent::KeyPress, k, mods, QString(QChar(text)));
        QKeyEvent release(QEvent::KeyRelease, k, mods, QString(QChar(text)));
        QApplication::sendEvent(&w, &press);
        QApplication::sendEvent(&w, &release);
    };
    m.setWholeText("abc\r\ndef");
    m.setFocus();
    m.moveCursor(QTextCursor::End);
    key(m, Qt::Key_Backspace, Qt::NoModifier, '\b');
    QCOMPARE(m.wholeText(), std::string("abc\r\nde"));
    m.moveCursor(QTextCursor::Start);
    key(m, Qt::Key_Delete, Qt::NoModifier, '\x7f');
    QCOMPARE(m.wholeText(), std::string("bc\r\nde"));
    key(m, Qt::Key_Z, Qt::ControlModifier, '\x1a');
    QCOMPARE(m.wholeText(), std::string("abc\r\nde"));
    key(m, Qt::Key_Y, Qt::ControlModifier, '\x19');
    QCOMPARE(m.wholeText(), std::string("bc\r\nde"));
    key(m, Qt::Key_A, Qt::ControlModifier, '\x01');
    key(m, Qt::Key_C, Qt::ControlModifier, '\x03');
    other.clear();
    other.setFocus();
    key(other, Qt::Key_V, Qt::ControlModifier, '\x16');
    QCOMPARE(other.wholeText(), std::string("bc\r\nde"));
    other.selectAll();
    key(other, Qt::Key_X, Qt::ControlModifier, '\x18');
    QCOMPARE(other.wholeText(), std::string());
    QVERIFY(fx.errors.empty());
}

// At the limit a key that would add a line or a byte does nothing; a key
// that adds within it works.
void TestMemo::capacityTyping() {
    constexpr size_t lines = TMemo::lineCapacity;
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& m = *fx.form().Memo2;
    m.setWholeText(shortLines(lines));
    m.setFocus();
    m.moveCursor(QTextCursor::End);
    QTest::keyClick(&m, Qt::Key_Return);
    QTest::keyClick(&m, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&m, "z");
    QCOMPARE(m.count(), int(lines) + 1);
    QCOMPARE(m.wholeText(), shortLines(lines) + "z");
    // Replacing a line break by another is no growth.
    m.moveCursor(QTextCursor::Left);
    m.moveCursor(QTextCursor::Left, QTextCursor::KeepAnchor);
    QTest::keyClick(&m, Qt::Key_Return);
    QCOMPARE(m.wholeText(), shortLines(lines) + "z");

    // Bytes: 4 MiB less one, in lines of 1,000 bytes and a shorter last one.
    std::string full;
    while (full.size() + 1002 < TMemo::capacity)
        full += std::string(1000, 'b') + "\r\n";
    full += std::string(TMemo::capacity - 1 - full.size(), 'c');
    m.setWholeText(full);
    m.moveCursor(QTextCursor::End);
    QTest::keyClicks(&m, "de");
    QTest::keyClick(&m, Qt::Key_Return);
    QCOMPARE(m.wholeText().size(), TMemo::capacity);
    QCOMPARE(m.wholeText(), full + "d");
    QVERIFY(fx.errors.empty());
}

// A paste that would take a box past its capacity is refused whole with the
// load's error; one that fits is taken.
void TestMemo::capacityPaste() {
    constexpr int lines = int(TMemo::lineCapacity);
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& m = *fx.form().Memo2;
    m.clear();
    QString many;
    for (int i = 0; i <= lines; ++i)
        many += "x\n";
    paste(m, many);
    QCOMPARE(fx.errors, Lines{"Text exceeds memo capacity."});
    QCOMPARE(m.count(), 0);
    many.chop(2);
    paste(m, many); // exactly the line breaks a load takes
    QCOMPARE(fx.errors.size(), size_t(1));
    QCOMPARE(m.count(), lines);
    // Over a selection, a paste counts what it replaces.
    m.selectAll();
    paste(m, "p\nq");
    QCOMPARE(fx.errors.size(), size_t(1));
    QCOMPARE(m.lines(), (Lines{"p", "q"}));
}

// What typing and pasting make, the save writes and the next start loads.
void TestMemo::capacitySaveAndNextLoad() {
    constexpr size_t lines = TMemo::lineCapacity;
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& f = fx.form();
    f.Memo2->clear();
    QString pasted;
    for (size_t i = 1; i < lines; ++i)
        pasted += "a\n";
    paste(*f.Memo2, pasted);
    f.Memo2->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.Memo2, "t");
    QTest::keyClick(f.Memo2, Qt::Key_Return);
    QTest::keyClick(f.Memo2, Qt::Key_Return); // one break too many: refused
    QTest::keyClicks(f.Memo2, "u");
    const std::string text = shortLines(lines - 1) + "t\r\nu";
    QCOMPARE(f.Memo2->wholeText(), text);
    quill::testing::pressOkOnNextBox();
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QVERIFY(fx.errors.empty());
    QCOMPARE(readAll("memo2.txt"), text);

    fx.close();
    QVERIFY(fx.open());
    QVERIFY(fx.errors.empty());
    QCOMPARE(fx.form().Memo2->wholeText(), text);
}

// Bytes the box holds as escapes can count for more at the next load (a lone
// CR byte becomes a line break): a save that the next start would refuse is
// refused itself and writes neither file.
void TestMemo::saveRefusesWhatNextStartRefuses() {
    WindowFixture fx;
    QVERIFY(fx.ready());
    auto& f = fx.form();
    f.Memo3->setWholeText(shortLines(TMemo::lineCapacity));
    f.Memo3->moveCursor(QTextCursor::End);
    paste(*f.Memo3, QString(QChar(quill::platform::escapeBase + '\r')));
    QCOMPARE(f.Memo3->count(), int(TMemo::lineCapacity) + 1);
    QVERIFY(fx.errors.empty());
    quill::testing::BoxCloser closer;
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QCOMPARE(fx.errors, Lines{"Text exceeds memo capacity."});
    QCOMPARE(closer.shown, 0);
    QCOMPARE(readAll("memo2.txt"), std::string("ucheta\r\nzaveritel\r\n"));
    QCOMPARE(readAll("memo3.txt"), std::string("list_ucheta\r\nlist_zaveritel\r\n"));
}

QUILL_WINDOW_TEST_MAIN(TestMemo)
#include "tst_memo.moc"
