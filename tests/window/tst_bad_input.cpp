// Input the program must survive: template files that are not text files or
// are far too big, names no text widget likes, preview lines that cannot be
// file names, a working folder that vanishes, a folder of 100,000 files.
// Each gives one clear error or a defined result, and nothing changes on
// disk that the user did not ask for.
#include <QClipboard>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "platform/display_text.h"
#include "platform/file_io.h"
#include "templates/line_list.h"
#include "tests/support/fakes.h"
#include "tests/support/window_fixture.h"

using quill::platform::FileOps;
using quill::platform::ScopedFake;
using quill::templates::LineList;
using quill::testing::BoxCloser;
using quill::testing::currentDir;
using quill::testing::enterFolder;
using quill::testing::entries;
using quill::testing::FaultyOps;
using quill::testing::makeFifo;
using quill::testing::makeFolder;
using quill::testing::makeNewFile;
using quill::testing::makeSymlink;
using quill::testing::readAll;
using quill::testing::removeEntry;
using quill::testing::setSize;
using quill::testing::shownLines;
using quill::testing::WindowFixture;

namespace {

using Names = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, std::string>>;

// The template files the fixture makes.
const Names fixtureTemplates = {"memo2.txt=ucheta\r\nzaveritel\r\n",
                                "memo3.txt=list_ucheta\r\nlist_zaveritel\r\n"};

Names expectedEntries(const Files& files, Names extra = {}) {
    for (const auto& [name, bytes] : files)
        extra.push_back(name + "=" + bytes);
    std::sort(extra.begin(), extra.end());
    return extra;
}

Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

const std::string goodFind = "scan\r\n";
const std::string goodPut = "_s\r\n";

std::string randomBytes(size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(random() & 0xff);
    return out;
}

// Words and blanks: a long line a box can wrap at its blanks.
std::string wordLine(size_t n) {
    std::string out;
    for (size_t k = 0; out.size() < n; ++k)
        out += "word" + std::to_string(k % 1000) + ' ';
    out.resize(n);
    out.back() = 'z';
    return out;
}

// Makes the template file `name` the bad input `kind`; returns what a load
// of it into a box gives, for the kinds that load.
std::string makeTemplate(const std::string& kind, const std::string& name) {
    if (kind == "FIFO") {
        if (!makeFifo(name)) return "<failed>";
    } else if (kind == "directory") {
        if (!makeFolder(name)) return "<failed>";
    } else if (kind == "link to /dev/zero") {
        if (!makeSymlink("/dev/zero", name)) return "<failed>";
    } else if (kind == "link to itself") {
        if (!makeSymlink(name, name)) return "<failed>";
    } else if (kind == "dangling link") {
        if (!makeSymlink("nowhere.txt", name)) return "<failed>";
    } else if (kind == "100 MiB") {
        // Random bytes at the start, then a hole: the size is what counts.
        WindowFixture::touch(name, randomBytes(65536, 1));
        if (!setSize(name, 100 << 20)) return "<failed>";
    } else if (kind == "binary with zero bytes") {
        // No zero in the first 40,000 bytes, then one: the box ends there.
        std::string bytes = randomBytes(65536, 2);
        std::replace(bytes.begin(), bytes.begin() + 40000, '\0', 'z');
        bytes[40000] = '\0';
        WindowFixture::touch(name, bytes);
        return quill::templates::normalizeLineBreaks(bytes);
    } else if (kind == "invalid UTF-8") {
        const std::string bytes = "\xff\xfe\xc0\xaf overlong\r\n\xed\xa0\x80 surrogate\r\n"
                                  "\xe2\x82 cut\r\n\xef\x9c\x80 escape look-alike\r\n\x80";
        WindowFixture::touch(name, bytes);
        return bytes;
    } else if (kind == "1 MiB single line") {
        const std::string bytes = wordLine(1 << 20);
        WindowFixture::touch(name, bytes);
        return bytes;
    }
    return {};
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT
private slots:
    void badTemplateAtStart_data();
    void badTemplateAtStart();
    void bothTemplatesBad();
    void longLine_data();
    void longLine();
    void oddFileNames();
    void badPreviewLines_data();
    void badPreviewLines();
    void fieldsAtMaximumLength();
    void workingFolderDeleted();
    void hugeFolder();
};

void TestBadInput::badTemplateAtStart_data() {
    QTest::addColumn<std::string>("kind");
    QTest::addColumn<std::string>("file");
    QTest::addColumn<std::string>("reason");     // the error's end; empty when the file loads
    QTest::addColumn<std::string>("saveReason"); // the save's error; empty when it saves
    const struct {
        const char* kind;
        const char* reason;
        const char* saveReason;
    } kinds[] = {
        {"FIFO", "\". Invalid argument.", "Invalid argument"},
        {"directory", "\". Is a directory.", "Is a directory"},
        // A save never writes through a link.
        {"link to /dev/zero", "\". Invalid argument.", "Too many levels of symbolic links"},
        {"link to itself", "\". Too many levels of symbolic links.",
         "Too many levels of symbolic links"},
        {"dangling link", "\". No such file or directory.", "Too many levels of symbolic links"},
        {"100 MiB", "Text exceeds memo capacity.", ""},
        {"binary with zero bytes", "", ""},
        {"invalid UTF-8", "", ""},
    };
    for (const char* file : {"memo2.txt", "memo3.txt"})
        for (const auto& k : kinds)
            QTest::addRow("%s is %s", file, k.kind)
                << std::string(k.kind) << std::string(file) << std::string(k.reason)
                << std::string(k.saveReason);
}

// At start: at most one error, the lists as defined, the window opens with
// its files, and the bad file is left as it was. A save then leaves the file
// that did not load as it is; once its box is edited, the save replaces a
// plain file only: never a FIFO, a folder or a link.
void TestBadInput::badTemplateAtStart() {
    QFETCH(std::string, kind);
    QFETCH(std::string, file);
    QFETCH(std::string, reason);
    QFETCH(std::string, saveReason);
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    const Files images = {{"a_1_2.jpg", "image"}};
    for (const auto& [name, bytes] : images)
        fx.touch(name, bytes);
    const std::string other = file == "memo2.txt" ? "memo3.txt" : "memo2.txt";
    fx.touch(other, other == "memo2.txt" ? goodFind : goodPut);
    const std::string loaded = makeTemplate(kind, file);
    QVERIFY(loaded != "<failed>");
    const Names before = entries();

    FaultyOps
        ops; // failing nothing: it counts the bytes read, to show that a refused file is not read
    {
        ScopedFake<FileOps> installed(ops);
        QVERIFY(fx.open());
    }
    auto& f = fx.form();
    QVERIFY(f.isVisible());
    QCOMPARE(fx.items(), Names{"a_1_2.jpg"});
    QCOMPARE(entries(), before);

    const Names findDefaults = {"ucheta", "zaveritel"};
    const Names putDefaults = {"list_ucheta", "list_zaveritel"};
    const bool findBad = file == "memo2.txt";
    quill::app::TMemo* memo = findBad ? f.Memo2 : f.Memo3;
    if (!reason.empty()) {
        const std::string shown = reason.starts_with('"')
                                      ? "Cannot open file \"" + currentDir() + "/" + file + reason
                                      : reason;
        QCOMPARE(fx.errors, Names{shown});
        // The other file loads all the same.
        QCOMPARE(f.Memo2->lines(), findBad ? findDefaults : Names{"scan"});
        QCOMPARE(f.Memo3->lines(), findBad ? Names{"_s"} : putDefaults);
        if (kind == "100 MiB") QCOMPARE(ops.bytesRead, (findBad ? goodPut : goodFind).size());

        // Saved unedited: the file nobody has seen stays; the other is saved.
        fx.errors.clear();
        BoxCloser boxes;
        QTest::mouseClick(f.Button3, Qt::LeftButton);
        QCOMPARE(fx.errors, Names{});
        QCOMPARE(boxes.shown, 1);
        QCOMPARE(entries(), before);

        // An edit undone again leaves the box as it was: still nobody's text.
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, "x");
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(memo->lines(), findBad ? findDefaults : putDefaults);
        QTest::mouseClick(f.Button3, Qt::LeftButton);
        QCOMPARE(fx.errors, Names{});
        QCOMPARE(boxes.shown, 2);
        QCOMPARE(entries(), before);

        // Edited, the box is what the file is to hold: a plain file is
        // replaced, anything else refused and left as it is, and then the
        // other file is not written either.
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, "x");
        QTest::mouseClick(f.Button3, Qt::LeftButton);
        if (saveReason.empty()) {
            QCOMPARE(fx.errors, Names{});
            QCOMPARE(boxes.shown, 3);
            QCOMPARE(readAll(file), memo->wholeText());
        } else {
            QCOMPARE(fx.errors, Names{"Cannot create file \"" + currentDir() + "/" + file + "\". " +
                                      saveReason + "."});
            QCOMPARE(boxes.shown, 2);
            QCOMPARE(entries(), before);
        }
    } else {
        QCOMPARE(fx.errors, Names{});
        QCOMPARE(memo->wholeText(), loaded);
        QCOMPARE((findBad ? f.Memo3 : f.Memo2)->wholeText(), findBad ? goodPut : goodFind);
        // The preview reads the lists as loaded.
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        QCOMPARE(f.Memo1->count(), 1);
        // A save writes back what was loaded, byte for byte.
        BoxCloser boxes;
        QTest::mouseClick(f.Button3, Qt::LeftButton);
        QCOMPARE(fx.errors, Names{});
        QCOMPARE(boxes.shown, 1);
        QCOMPARE(readAll(file), loaded);
    }
}

// Both files refused at start: both errors are told, in order, and a save
// leaves both as they are.
void TestBadInput::bothTemplatesBad() {
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    fx.touch("a_1_2.jpg", "image");
    QVERIFY(makeTemplate("FIFO", "memo2.txt") != "<failed>");
    QVERIFY(makeTemplate("100 MiB", "memo3.txt") != "<failed>");
    const Names before = entries();
    QVERIFY(fx.open());
    auto& f = fx.form();
    QCOMPARE(fx.errors,
             (Names{"Cannot open file \"" + currentDir() + "/memo2.txt\". Invalid argument.",
                    "Text exceeds memo capacity."}));
    QCOMPARE(f.Memo2->lines(), (Names{"ucheta", "zaveritel"}));
    QCOMPARE(f.Memo3->lines(), (Names{"list_ucheta", "list_zaveritel"}));
    BoxCloser boxes;
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QCOMPARE(fx.errors.size(), size_t(2));
    QCOMPARE(boxes.shown, 1);
    QCOMPARE(entries(), before);
}

void TestBadInput::longLine_data() {
    QTest::addColumn<bool>("breaks");
    QTest::newRow("words") << true;
    QTest::newRow("no break at all") << false;
}

// A 1 MiB line in memo2.txt loads; the find line reads as its first 4096
// bytes, yet the whole text keeps all of it on save; a preview still works.
void TestBadInput::longLine() {
    QFETCH(bool, breaks);
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    const std::string line = breaks ? wordLine(1 << 20) : std::string(1 << 20, 'x');
    fx.touch("memo2.txt", line);
    fx.touch("memo3.txt", "_put\r\n");
    fx.touch("a_12_3.jpg", "image");
    QVERIFY(fx.open());
    auto& f = fx.form();
    QCOMPARE(fx.errors, Names{});
    QCOMPARE(f.Memo2->count(), 1);
    QCOMPARE(f.Memo2->line(0), line.substr(0, LineList::lineLimit));
    QCOMPARE(f.Memo2->lines(), Names{line.substr(0, LineList::lineLimit)});
    QCOMPARE(f.Memo2->wholeText(), line);
    // Pasted, the same line must not freeze the box either.
    QGuiApplication::clipboard()->setText(QString::fromLatin1(line.substr(0, 256 << 10)));
    f.Memo1->paste();
    QCOMPARE(f.Memo1->line(0).size(), size_t(LineList::lineLimit));

    // The find line (its first 4096 bytes) is not in the name: no put-word.
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(f.Memo1->lines(), Names{"k012_3.jpg"});
    QCOMPARE(fx.errors, Names{});

    f.Memo3->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.Memo3, "x");
    BoxCloser boxes;
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QCOMPARE(boxes.shown, 1);
    QCOMPARE(readAll("memo2.txt"), line);
    QCOMPARE(readAll("memo3.txt"), std::string("_put\r\nx"));
}

// Names that are not UTF-8, hold a line break, control characters or a
// character the display uses for escapes, have blanks at the ends, or are as
// long as a name may be: listed as they are, previewed, renamed to and from
// exactly.
void TestBadInput::oddFileNames() {
    const Files odd = {
        {"\xff\xfe_1_1.jpg", "not UTF-8"},
        {"new\nline_2_2.jpg", "line feed"},
        {"cr\r_3_3.jpg", "carriage return"},
        {std::string(247, 'n') + "_4_4.jpg", "255 bytes"},
        {" blanks _5_5.jpg ", "blanks"}, // not listed: the extension ends in a blank
        {"\xef\x9c\x80\xe2\x80\xa8_6_6.jpg", "escape look-alike, line separator"},
        {" lead_7_7.jpg", "leading blank"},
        {"ctl\x01\x1b\x7f_8_8.jpg", "control characters"},
        {"\xed\xa0\x80\xc0\xaf\xef\xbb\xbf\xc2\xa0_9_9.jpg", "surrogate, overlong, BOM, no-break"},
    };
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    for (const auto& [name, bytes] : odd)
        fx.touch(name, bytes);
    QVERIFY(fx.open());
    auto& f = fx.form();
    QCOMPARE(odd[3].first.size(), size_t(255));
    QCOMPARE(fx.errors, Names{});

    Names listable;
    for (const auto& [name, bytes] : odd)
        if (name.ends_with(".jpg")) listable.push_back(name);
    QCOMPARE(sorted(fx.items()), sorted(listable));
    QCOMPARE(shownLines(f), fx.items());

    QTest::mouseClick(f.Button1, Qt::LeftButton);
    const Names olds = fx.items();
    const Names news = f.Memo1->lines();
    QCOMPARE(news.size(), olds.size());
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, Names{});
    Files after;
    for (const auto& [name, bytes] : odd) {
        const auto at = std::find(olds.begin(), olds.end(), name);
        after.emplace_back(at == olds.end() ? name : news[size_t(at - olds.begin())], bytes);
    }
    QCOMPARE(entries(), expectedEntries(after, fixtureTemplates));
    QCOMPARE(sorted(fx.items()), sorted(news));

    // And back to names of the same kinds, typed into the preview list (a
    // line break cannot be part of a line).
    Names back;
    for (const std::string& name : fx.items()) {
        const auto at = std::find_if(after.begin(), after.end(),
                                     [&](const auto& p) { return p.first == name; });
        QVERIFY(at != after.end());
        std::string old = odd[size_t(at - after.begin())].first;
        std::replace(old.begin(), old.end(), '\n', '_');
        std::replace(old.begin(), old.end(), '\r', '_');
        back.push_back(old);
    }
    const Names renamed = fx.items();
    f.Memo1->setLines(back);
    QCOMPARE(f.Memo1->lines(), back);
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, Names{});
    Files final = after;
    for (auto& [name, bytes] : final) {
        const auto at = std::find(renamed.begin(), renamed.end(), name);
        if (at != renamed.end()) name = back[size_t(at - renamed.begin())];
    }
    QCOMPARE(entries(), expectedEntries(final, fixtureTemplates));
}

void TestBadInput::badPreviewLines_data() {
    QTest::addColumn<std::string>("line");
    QTest::addColumn<std::string>("shown"); // empty: the file takes the name as it is
    const std::string invalid = "Invalid filename.";
    QTest::newRow("empty") << std::string() << invalid;
    QTest::newRow("256 bytes") << std::string(252, 'n') + ".jpg" << invalid;
    QTest::newRow("5000 bytes, read as 4096") << std::string(5000, 'n') << invalid;
    QTest::newRow("holds a slash") << std::string("sub/x.jpg") << invalid;
    QTest::newRow("a slash") << std::string("/") << invalid;
    QTest::newRow("absolute path") << std::string("/tmp/x.jpg") << invalid;
    QTest::newRow("dot") << std::string(".") << invalid;
    QTest::newRow("dot dot") << std::string("..") << invalid;
    QTest::newRow("taken by an unlisted file")
        << std::string("notes.txt") << std::string("I/O error 183.");
    QTest::newRow("taken by a folder") << std::string("sub") << std::string("I/O error 183.");
    QTest::newRow("255 bytes") << std::string(251, 'n') + ".jpg" << std::string();
    QTest::newRow("leading blank") << std::string(" x.jpg") << std::string();
    QTest::newRow("trailing blank") << std::string("x.jpg ") << std::string();
    QTest::newRow("only blanks") << std::string("   ") << std::string();
    QTest::newRow("dots and blanks") << std::string(". .") << std::string();
    QTest::newRow("three dots") << std::string("...") << std::string();
    QTest::newRow("hidden name") << std::string(".x.jpg") << std::string();
    QTest::newRow("backslash") << std::string("a\\b.jpg") << std::string();
    QTest::newRow("tab") << std::string("a\tb.jpg") << std::string();
    QTest::newRow("not UTF-8") << std::string("\xe0\xe1\x80.jpg") << std::string();
}

// Pair 0 takes a good name, pair 1 the line: refused with the error before
// the system is asked, or taken exactly as it stands.
void TestBadInput::badPreviewLines() {
    QFETCH(std::string, line);
    QFETCH(std::string, shown);
    WindowFixture fx({.show = false});
    QVERIFY(fx.ready());
    const Files files = {{"a_1_2.jpg", "a"}, {"b_3_4.jpg", "b"}, {"notes.txt", "notes"}};
    for (const auto& [name, bytes] : files)
        fx.touch(name, bytes);
    QVERIFY(makeFolder("sub"));
    QVERIFY(fx.open());
    auto& f = fx.form();
    const Names olds = fx.items();
    QCOMPARE(olds, (Names{"a_1_2.jpg", "b_3_4.jpg"}));

    // Typed where a keyboard can type it, else put in as text.
    f.Memo1->setFocus();
    QTest::keyClicks(f.Memo1, "first.jpg");
    QTest::keyClick(f.Memo1, Qt::Key_Return);
    const QString typed = QString::fromStdU16String(quill::platform::decodeForDisplay(line));
    if (line.size() < 300 && line.find('\t') == std::string::npos && typed.toStdString() == line)
        QTest::keyClicks(f.Memo1, typed);
    else
        f.Memo1->setLines({"first.jpg", line});
    QCOMPARE(f.Memo1->line(0), std::string("first.jpg"));
    QCOMPARE(f.Memo1->line(1), line.substr(0, LineList::lineLimit));

    QTest::mouseClick(f.Button2, Qt::LeftButton);
    Files after = {{"first.jpg", "a"}, {"notes.txt", "notes"}};
    if (shown.empty()) {
        QCOMPARE(fx.errors, Names{});
        after.emplace_back(line, "b");
        Names listed;
        for (const auto& [name, bytes] : after)
            if (name.ends_with(".jpg") && !name.starts_with('.')) listed.push_back(name);
        QCOMPARE(sorted(fx.items()), sorted(listed));
    } else {
        QCOMPARE(fx.errors, Names{shown});
        after.emplace_back("b_3_4.jpg", "b");
        QCOMPARE(fx.items(), olds); // not read again
    }
    Names extra = fixtureTemplates;
    extra.push_back("sub/");
    QCOMPARE(entries(), expectedEntries(after, extra));
}

// The template fields as long as a line edit takes: the preview builds the
// long names, each line reads as its first 4096 bytes, and the rename refuses
// the first of them without touching a file.
void TestBadInput::fieldsAtMaximumLength() {
    WindowFixture fx({.files = {"a_1_2.jpg", "b_3_4.jpg"}});
    QVERIFY(fx.ready());
    auto& f = fx.form();
    const QString words = QString("word ").repeated(f.Edit5->maxLength() / 5 + 1);
    f.Edit5->setText(words);
    QCOMPARE(f.Edit5->text().size(), f.Edit5->maxLength());
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(fx.errors, Names{});
    QCOMPARE(f.Memo1->count(), 2);
    const std::string wholeLine = f.Memo1->wholeText().substr(0, f.Memo1->wholeText().find('\r'));
    QCOMPARE(wholeLine.size(), size_t(f.Edit5->maxLength()) + std::string("01_2.jpg").size());
    QCOMPARE(f.Memo1->line(0), wholeLine.substr(0, LineList::lineLimit));
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, Names{"Invalid filename."});
    QCOMPARE(fx.items(), (Names{"a_1_2.jpg", "b_3_4.jpg"}));
    QCOMPARE(entries(), expectedEntries({{"a_1_2.jpg", ""}, {"b_3_4.jpg", ""}}, fixtureTemplates));
}

// The working folder is deleted under the running window: the toggle and the
// rename show the I/O error, the list keeps its lines, and once the folder
// is back the next toggle lists it with the new mask.
void TestBadInput::workingFolderDeleted() {
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    const std::string root = currentDir();
    QVERIFY(makeFolder("work"));
    QVERIFY(enterFolder("work"));
    const std::string work = currentDir();
    fx.touch("a_1_2.jpg");
    fx.touch("b_3_4.jpg");
    QVERIFY(fx.open());
    auto& f = fx.form();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    const Names olds = fx.items();
    QCOMPARE(olds.size(), size_t(2));
    fx.errors.clear();

    for (const char* name : {"a_1_2.jpg", "b_3_4.jpg", "memo2.txt", "memo3.txt"})
        removeEntry(work + "/" + name);
    QVERIFY(removeEntry(work));

    QTest::mouseClick(f.CheckBox1, Qt::LeftButton, {}, QPoint(6, 11));
    QCOMPARE(fx.errors, Names{"File not found."});
    QVERIFY(f.CheckBox1->isChecked());
    QCOMPARE(f.FileListBox1->list().mask(), std::string("*.*"));
    QCOMPARE(fx.items(), olds);
    QCOMPARE(shownLines(f), olds);

    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, (Names{"File not found.", "File not found."}));
    QCOMPARE(fx.items(), olds);

    // The preview needs no folder.
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(f.Memo1->count(), 2);

    // The save cannot create its file; the message names the file.
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QCOMPARE(fx.errors.size(), size_t(3));
    QCOMPARE(fx.errors[2],
             std::string("Cannot create file \"memo2.txt\". No such file or directory."));

    QVERIFY(makeFolder(work));
    fx.touch(work + "/back.txt", "back");
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton, {}, QPoint(6, 11));
    QVERIFY(!f.CheckBox1->isChecked());
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton, {}, QPoint(6, 11));
    QCOMPARE(fx.errors.size(), size_t(3));
    QCOMPARE(fx.items(), Names{"back.txt"});
    QCOMPARE(entries(root), (Names{"work/"}));
}

// 100,000 files (in memory where /dev/shm exists): the window comes up, and
// the preview and the rename of all of them work.
void TestBadInput::hugeFolder() {
    const int count = 100000;
    std::unique_ptr<QTemporaryDir> shm;
    if (QDir("/dev/shm").exists()) shm = std::make_unique<QTemporaryDir>("/dev/shm/quill-XXXXXX");
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    if (shm && shm->isValid()) QVERIFY(enterFolder(QFile::encodeName(shm->path()).constData()));
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < count; ++k) {
        const std::string name = "f_" + std::to_string(k + 1) + "_7.jpg";
        QVERIFY(makeNewFile(name, {}));
    }
    fx.touch("memo2.txt", goodFind);
    fx.touch("memo3.txt", goodPut);
    const qint64 made = timer.restart();
    QVERIFY(fx.open());
    auto& f = fx.form();
    const qint64 opened = timer.restart();
    QCOMPARE(fx.errors, Names{});
    QCOMPARE(f.FileListBox1->model()->rowCount(), count);

    QTest::mouseClick(f.Button1, Qt::LeftButton);
    const qint64 previewed = timer.restart();
    QCOMPARE(f.Memo1->count(), count);
    // One line edited by hand, with the keyboard.
    f.Memo1->setFocus();
    f.Memo1->moveCursor(QTextCursor::Start);
    QTest::keyClicks(f.Memo1, "x");
    const qint64 typed = timer.restart();
    const Names olds = fx.items();
    const Names news = f.Memo1->lines();
    QCOMPARE(news[0], "x" + std::string("k0") + olds[0].substr(2, olds[0].size() - 8) + "_7.jpg");
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    const qint64 renamed = timer.restart();
    QCOMPARE(fx.errors, Names{});
    QCOMPARE(sorted(fx.items()), sorted(news));
    // Every file moved to its own line's name.
    for (size_t k = 1; k < olds.size(); k += 997) {
        const std::string number = olds[k].substr(2, olds[k].size() - 8);
        QCOMPARE(news[k], "k0" + number + "_7.jpg");
        QVERIFY(!fx.exists(olds[k]) && fx.exists(news[k]));
    }
    QVERIFY(!fx.exists(olds[0]) && fx.exists(news[0]));
    qInfo("%d files: made in %lld ms, window up in %lld ms, preview %lld ms, one key %lld ms, "
          "rename %lld ms",
          count, made, opened, previewed, typed, renamed);
}

QUILL_WINDOW_TEST_MAIN(TestBadInput)
#include "tst_bad_input.moc"
