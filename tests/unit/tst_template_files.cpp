// Loading and saving the template files: line breaks, byte fidelity, the
// failure messages, and saves that fail midway without harming the old file.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/text_files.h"
#include "templates/line_list.h"
#include "templates/template_files.h"
#include "tests/support/fakes.h"
#include "tests/support/fat_image.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/smb_share.h"
#include "tests/support/test_support.h"

using quill::platform::changeInodeFlags;
using quill::platform::FileOps;
using quill::platform::fullPathName;
using quill::platform::ScopedFake;
using quill::templates::LineList;
using quill::templates::LoadLines;
using quill::templates::LoadTemplates;
using quill::templates::SaveLines;
using quill::templates::SaveTemplates;
using quill::templates::TextLineList;
using quill::testing::currentDir;
using quill::testing::enterFolder;
using quill::testing::entryShown;
using quill::testing::FaultyOps;
using quill::testing::FileLock;
using quill::testing::hiddenEntries;
using quill::testing::makeFifo;
using quill::testing::makeFolder;
using quill::testing::makeSymlink;
using quill::testing::modeOf;
using quill::testing::mountFileSystem;
using quill::testing::readAll;
using quill::testing::removeEntry;
using quill::testing::ScopedUmask;
using quill::testing::setMode;
using quill::testing::setSize;
using quill::testing::unmountLazily;
using quill::testing::writeFile;

namespace {

using Lines = std::vector<std::string>;

// What readAll shows for a file that is not there; in the tables, no old file.
const std::string& missingFile = quill::testing::unreadable;

// Counts the entries the kernel lists for this process's open descriptors. The System filter is
// needed because descriptors of pipes and sockets show up as links without a real target, which a
// plain listing drops. The listing may count a descriptor of its own, but init() and cleanup()
// count the same way, so that cancels out when the two numbers are compared.
int openFdCount() {
    return static_cast<int>(QDir("/proc/self/fd")
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

// The error a call raises, as "Type: message".
template <class F> std::string failure(F&& f) {
    // The handlers are tried from top to bottom, so std::exception has to stay last or it would
    // take the errors meant for the handlers above it. The type goes in front of the text so that
    // the right message thrown as the wrong type still fails a comparison.
    try {
        f();
    } catch (const quill::EFOpenError& e) {
        return std::string("EFOpenError: ") + e.what();
    } catch (const quill::EFCreateError& e) {
        return std::string("EFCreateError: ") + e.what();
    } catch (const quill::EWriteError& e) {
        return std::string("EWriteError: ") + e.what();
    } catch (const quill::EInvalidOperation& e) {
        return std::string("EInvalidOperation: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    // A call that unexpectedly succeeds gives this text, which matches none of the expected
    // errors, so the comparison fails and shows what happened.
    return "no error";
}

// Expected messages; "~" stands for the test's folder, which the tables do not know yet.
std::string openError(const std::string& name, const std::string& text) {
    return "EFOpenError: Cannot open file \"~/" + name + "\". " + text;
}
std::string createError(const std::string& name, const std::string& text) {
    return "EFCreateError: Cannot create file \"~/" + name + "\". " + text;
}
// Fills in the folder at test time, since the data tables are built apart from the code that uses
// them. With the current folder /tmp/t, the part "~/memo2.txt" becomes "/tmp/t/memo2.txt".
// Messages without a quoted path, such as the stream write error or the capacity error, pass
// through unchanged, so one table column can hold both sorts.
std::string inFolder(std::string message) {
    const size_t at = message.find("\"~/");
    // The match begins at the opening quote, so at + 1 is the tilde itself and just that one
    // character is replaced.
    if (at != std::string::npos) message.replace(at + 1, 1, currentDir());
    return message;
}

// Builds a list line by line, as opposed to TextLineList(text), which takes a finished text. The
// difference shows in a save: each line added here ends with CR LF, the last one included, so
// {"previous"} has the whole text "previous\r\n", while a text given whole keeps its missing final
// break.
TextLineList layoutList(const Lines& lines) {
    TextLineList list;
    list.clear();
    for (const auto& l : lines)
        list.add(l);
    return list;
}

// The old contents of memo2.txt and memo3.txt in the save tests. The two differ in text and in
// number of lines, so a save that mixed up the files would be seen. Both use CR LF and end with a
// break, so a line added after loading them lands directly behind the old bytes.
const std::string oldFind = "old find\r\nline\r\n";
const std::string oldPut = "old put\r\n";

} // namespace

// Qt Test calls a slot named X_data first and then runs X once for each row it made, or once if
// there is no such slot. init() and cleanup() surround every single row, so each row starts in an
// empty folder of its own, and the tests can use the bare names memo2.txt and memo3.txt without
// seeing what another row left.
class TestTemplateFiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fullPath_data();
    void fullPath();
    void loadTemplatesFailure_data();
    void loadTemplatesFailure();
    void loadText_data();
    void loadText();
    void loadRefused_data();
    void loadRefused();
    void saveText_data();
    void saveText();
    void saveLayoutDefaults();
    void roundTripBytes_data();
    void roundTripBytes();
    void saveRefused_data();
    void saveRefused();
    void saveFaults_data();
    void saveFaults();
    void saveFaultBeforeOrAfter_data();
    void saveFaultBeforeOrAfter();
    void saveFaultRemovalFails();
    void saveWithoutModes_data();
    void saveWithoutModes();
    void saveOnCard_data();
    void saveOnCard();
    void saveOnShare();
    void saveDirectorySyncFailure();
    void saveOnFullFileSystem();
    void saveKeepsMode_data();
    void saveKeepsMode();
    void saveOverLink_data();
    void saveOverLink();
    void saveHardLinked_data();
    void saveHardLinked();
    void staleTemporaries_data();
    void staleTemporaries();
    void unloadedTemplates_data();
    void unloadedTemplates();

private:
    // Made anew in init() for each row; resetting it in cleanup() deletes the folder with what the
    // row left in it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Where the process was before init() moved it, so that cleanup() can leave the test folder
    // before deleting it.
    QString oldDir_;
    // Number of open descriptors at the end of init(), the value cleanup() expects to find again.
    int fds_ = 0;
};

// The old folder has to be noted before the move. The descriptors are counted last, so that
// whatever the preparation itself keeps open belongs to the starting number and is not taken for a
// leak of the test.
void TestTemplateFiles::init() {
    oldDir_ = QDir::currentPath();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(enterFolder(dir_->path().toLocal8Bit().constData()));
    fds_ = openFdCount();
}

// The count is taken first but compared last. QCOMPARE returns from the function on a mismatch, so
// comparing earlier would leave the process inside the test folder and the folder undeleted, and
// the following rows would start from there.
void TestTemplateFiles::cleanup() {
    const int fds = openFdCount();
    QVERIFY(enterFolder(oldDir_.toLocal8Bit().constData()));
    dir_.reset();
    // Every path through a load or a save closes what it opened.
    QCOMPARE(fds, fds_);
}

// The folders a, b, x and y do not exist when this runs, so the expected paths come from the text
// of the name and not from looking at the disk.
void TestTemplateFiles::fullPath_data() {
    QTest::addColumn<std::string>("name");
    QTest::addColumn<std::string>("expected"); // "~" stands for the current directory
    QTest::newRow("bare name") << std::string("memo2.txt") << std::string("~/memo2.txt");
    // Worked through: the single dots drop out, "b/.." cancels, and "a/memo2.txt" remains behind
    // the current folder.
    QTest::newRow("dot segments") << std::string("./a/./b/../memo2.txt")
                                  << std::string("~/a/memo2.txt");
    // The caret stands for the parent of the current directory, which fullPath() works out by
    // cutting the last part off.
    QTest::newRow("up and out") << std::string("../memo2.txt") << std::string("^/memo2.txt");
    QTest::newRow("absolute, doubled slashes")
        << std::string("//x///y/../z") << std::string("/x/z");
    // Going up from the root stays at the root, so both ".." parts vanish and just "/a" is left.
    QTest::newRow("above the root") << std::string("/../../a") << std::string("/a");
    QTest::newRow("root") << std::string("/") << std::string("/");
    // A slash at the end is kept, unlike the doubled ones inside a path.
    QTest::newRow("trailing slash") << std::string("a/b/") << std::string("~/a/b/");
}

void TestTemplateFiles::fullPath() {
    QFETCH(std::string, name);
    QFETCH(std::string, expected);
    const std::string cwd = currentDir();
    if (expected.starts_with('~')) expected.replace(0, 1, cwd);
    // Cuts the current folder at its last slash: with /tmp/t the caret becomes "/tmp" and the
    // whole "/tmp/memo2.txt". For a folder directly under the root the cut leaves nothing, and the
    // slash in the table still gives a correct path.
    if (expected.starts_with('^')) expected.replace(0, 1, cwd.substr(0, cwd.rfind('/')));
    QCOMPARE(fullPathName(name), expected);
}

// Each row tells which files exist, which one the error names and what both lists hold afterwards.
// A list whose file is missing keeps the lines it had, so the defaults here have to match those
// loadTemplatesFailure() puts into its lists.
void TestTemplateFiles::loadTemplatesFailure_data() {
    QTest::addColumn<bool>("haveFind");
    QTest::addColumn<bool>("havePut");
    QTest::addColumn<std::string>("missing");
    QTest::addColumn<Lines>("findAfter");
    QTest::addColumn<Lines>("putAfter");
    const Lines defaults{"ucheta", "zaveritel"};
    const Lines putDefaults{"list_ucheta", "list_zaveritel"};
    // With both files missing the error names memo2.txt, because the first failure is the one that
    // is thrown.
    QTest::newRow("neither file") << false << false << std::string("memo2.txt") << defaults
                                  << putDefaults;
    // The put list is loaded although the find list failed.
    QTest::newRow("only memo3") << false << true << std::string("memo2.txt") << defaults
                                << Lines{"put", "file"};
    QTest::newRow("only memo2") << true << false << std::string("memo3.txt")
                                << Lines{"from", "file"} << putDefaults;
}

void TestTemplateFiles::loadTemplatesFailure() {
    QFETCH(bool, haveFind);
    QFETCH(bool, havePut);
    QFETCH(std::string, missing);
    QFETCH(Lines, findAfter);
    QFETCH(Lines, putAfter);
    if (haveFind) writeFile("memo2.txt", "from\r\nfile\r\n");
    if (havePut) writeFile("memo3.txt", "put\r\nfile\r\n");
    TextLineList find = layoutList({"ucheta", "zaveritel"});
    TextLineList put = layoutList({"list_ucheta", "list_zaveritel"});

    // The load throws, yet both lists are looked at afterwards: one failed file must not keep the
    // other from being loaded, nor empty its own list.
    QCOMPARE(failure([&] { LoadTemplates(find, put); }),
             inFolder(openError(missing, "No such file or directory")));
    QCOMPARE(find.lines(), findAfter);
    QCOMPARE(put.lines(), putAfter);
}

// The third column differs from the first where loading loses something. The list keeps lines, not
// the sort of break between them, so a save writes CR LF for each; whether the last line ended
// with a break is remembered and written back.
void TestTemplateFiles::loadText_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<std::string>("saved"); // what a save right after the load writes
    // Built from a count and a character because a string made from a literal would stop at the
    // zero byte.
    const std::string nul(1, '\0');
    QTest::newRow("empty file") << std::string() << Lines{} << std::string();
    QTest::newRow("CR LF, no final break")
        << std::string("a\r\nb") << Lines{"a", "b"} << std::string("a\r\nb");
    QTest::newRow("CR LF, one final break")
        << std::string("a\r\nb\r\n") << Lines{"a", "b"} << std::string("a\r\nb\r\n");
    // A break ends a line and does not by itself begin another one. The second break here
    // therefore ends an empty third line, while the row above, with one final break, has two
    // lines.
    QTest::newRow("two final breaks")
        << std::string("a\r\nb\r\n\r\n") << Lines{"a", "b", ""} << std::string("a\r\nb\r\n\r\n");
    QTest::newRow("LF only") << std::string("a\nb\n") << Lines{"a", "b"}
                             << std::string("a\r\nb\r\n");
    QTest::newRow("CR only") << std::string("a\rb") << Lines{"a", "b"} << std::string("a\r\nb");
    // Just CR directly followed by LF counts as one break. In the opposite order LF ends "a" and
    // CR then ends an empty line, which a save writes as two CR LF pairs.
    QTest::newRow("LF CR is two breaks")
        << std::string("a\n\rb") << Lines{"a", "", "b"} << std::string("a\r\n\r\nb");
    // Read from the left: LF, CR, then CR LF as one pair. That makes three breaks and three empty
    // lines, and six bytes when saved.
    QTest::newRow("breaks only") << std::string("\n\r\r\n") << Lines{"", "", ""}
                                 << std::string("\r\n\r\n\r\n");
    QTest::newRow("byte-order mark kept")
        << std::string("\xEF\xBB\xBF\xD1\x83\r\nx") << Lines{"\xEF\xBB\xBF\xD1\x83", "x"}
        << std::string("\xEF\xBB\xBF\xD1\x83\r\nx");
    // What follows the zero byte is gone after the load, so the save right after it shortens the
    // file from eight bytes to four.
    QTest::newRow("zero byte ends the text")
        << "a\r\nb" + nul + "c\r\nd" << Lines{"a", "b"} << std::string("a\r\nb");
    QTest::newRow("zero byte first") << nul + "abc" << Lines{} << std::string();
}

void TestTemplateFiles::loadText() {
    QFETCH(std::string, bytes);
    QFETCH(Lines, lines);
    QFETCH(std::string, saved);
    writeFile("memo2.txt", bytes);
    // The list starts with a line of its own so that the rows with an empty result show that a
    // load replaces the old lines, and does not add to them or leave them in place.
    TextLineList list = layoutList({"previous"});
    LoadLines(list, "memo2.txt");
    QCOMPARE(list.lines(), lines);
    QCOMPARE(list.count(), static_cast<int>(lines.size()));
    // Saves over the file just loaded, without touching the list, so a difference from the first
    // bytes comes from loading and saving alone.
    SaveLines(list, "memo2.txt");
    QCOMPARE(readAll("memo2.txt"), saved);
}

// Every row expects an error and an untouched list. The capacity errors come from the text itself
// and carry no path; the others name the file.
void TestTemplateFiles::loadRefused_data() {
    QTest::addColumn<std::string>("kind");
    QTest::addColumn<std::string>("error");
    QTest::newRow("FIFO") << std::string("fifo") << openError("memo2.txt", "Invalid argument");
    QTest::newRow("directory") << std::string("dir") << openError("memo2.txt", "Is a directory");
    // The link is followed when loading, and what it leads to is then refused like the FIFO, for
    // not being a plain file. Reading it instead would go on without end.
    QTest::newRow("link to /dev/zero")
        << std::string("devzero") << openError("memo2.txt", "Invalid argument");
    QTest::newRow("over capacity")
        << std::string("huge") << std::string("EInvalidOperation: Text exceeds memo capacity");
    QTest::newRow("read fails") << std::string("readfault")
                                << openError("memo2.txt", "Input/output error");
    // Within the size limit, but the line breaks grow it past what a box takes.
    QTest::newRow("over capacity after the breaks")
        << std::string("breaks") << std::string("EInvalidOperation: Text exceeds memo capacity");
    // Small in bytes, but more lines than a box lays out in reasonable time.
    QTest::newRow("too many lines")
        << std::string("lines") << std::string("EInvalidOperation: Text exceeds memo capacity");
}

void TestTemplateFiles::loadRefused() {
    QFETCH(std::string, kind);
    QFETCH(std::string, error);
    // Nobody writes to this FIFO. A plain blocking open for reading would wait for a writer and
    // hang the test, so getting an error back at all shows that the load does not wait.
    if (kind == "fifo") QVERIFY(makeFifo("memo2.txt"));
    if (kind == "dir") QVERIFY(makeFolder("memo2.txt"));
    if (kind == "devzero") QVERIFY(makeSymlink("/dev/zero", "memo2.txt"));
    if (kind == "huge") {
        // Sparse: the size counts, not the blocks.
        QVERIFY(writeFile("memo2.txt", {}));
        QVERIFY(setSize("memo2.txt", static_cast<long long>(LineList::capacity) + 1));
    }
    if (kind == "breaks") {
        // Exactly the size limit; each LF grows into CR LF.
        std::string text;
        // Adds pieces of 4096 bytes, 4095 letters and an LF, while the text stays below the limit
        // with the next one. The strict comparison leaves at most 4096 bytes, which the resize
        // below fills with letters. The file thus has exactly the permitted size, and each LF
        // makes the text one byte longer once it becomes CR LF.
        while (text.size() + 4096 < LineList::capacity)
            text += std::string(4095, 'x') + '\n';
        text.resize(LineList::capacity, 'x');
        writeFile("memo2.txt", text);
    }
    if (kind == "lines") {
        std::string text;
        // Running up to and including lineCapacity gives one line more than the limit, at two
        // bytes per line, so it is the number of lines and not the size that is refused.
        for (size_t i = 0; i <= LineList::lineCapacity; ++i)
            text += "a\n";
        writeFile("memo2.txt", text);
    }
    if (kind == "readfault") writeFile("memo2.txt", "text");
    FaultyOps ops;
    // With no step chosen the fake passes the calls on, so the other kinds go through it without a
    // fault and meet the real file.
    ops.step = kind == "readfault" ? FaultyOps::Step::read : FaultyOps::Step::none;
    ScopedFake<FileOps> scope(ops);

    TextLineList list = layoutList({"previous"});
    QCOMPARE(failure([&] { LoadLines(list, "memo2.txt"); }), inFolder(error));
    // A refused load leaves the list as it was. The whole text is compared and not just the lines,
    // so a lost final break would show too.
    QCOMPARE(list.wholeText(), std::string("previous\r\n"));
}

// The old content matters as much as the new text: a save has to create a missing file as well as
// replace a longer one completely.
void TestTemplateFiles::saveText_data() {
    QTest::addColumn<std::string>("old");
    QTest::addColumn<std::string>("text");
    // An empty list is still saved and gives an empty file.
    QTest::newRow("empty list, new file") << missingFile << std::string();
    QTest::newRow("empty list over a file") << oldFind << std::string();
    QTest::newRow("typed without final Enter") << oldFind << std::string("one\r\ntwo");
    // One byte over sixteen. If the old file were overwritten in place without being cut, its
    // remaining fifteen bytes would show up behind the new one.
    QTest::newRow("shorter than the old file") << oldFind << std::string("x");
}

void TestTemplateFiles::saveText() {
    QFETCH(std::string, old);
    QFETCH(std::string, text);
    if (old != missingFile) writeFile("memo2.txt", old);
    // The text is handed over whole, not through layoutList(), because that would end the last
    // line with a break and the row without a final Enter would test nothing.
    SaveLines(TextLineList(text), "memo2.txt");
    QCOMPARE(readAll("memo2.txt"), text);
    // A successful save has to clear away its own temporaries as well, so the folder holds no
    // hidden entry afterwards.
    QCOMPARE(hiddenEntries(), Lines{});
}

// One save meets both situations: memo2.txt does not exist yet and is created, memo3.txt exists
// and is replaced. Lines added one by one are written with a break after each, the last one
// included.
void TestTemplateFiles::saveLayoutDefaults() {
    writeFile("memo3.txt", oldPut);
    SaveTemplates(layoutList({"ucheta", "zaveritel"}),
                  layoutList({"list_ucheta", "list_zaveritel"}));
    QCOMPARE(readAll("memo2.txt"), std::string("ucheta\r\nzaveritel\r\n"));
    QCOMPARE(readAll("memo3.txt"), std::string("list_ucheta\r\nlist_zaveritel\r\n"));
}

// These contents must come back byte for byte, so they use CR LF throughout and hold no zero byte;
// other breaks would be rewritten and a zero byte would end the text. Anything that decodes the
// text into characters and encodes it again would damage at least the rows that are not valid
// UTF-8.
void TestTemplateFiles::roundTripBytes_data() {
    QTest::addColumn<std::string>("bytes");
    // 0xff and 0xfe occur nowhere in UTF-8, 0xc3 lacks its second byte because "(" follows, and
    // 0xe2 0x82 is a three-byte sequence cut off by the line break.
    QTest::newRow("invalid UTF-8") << std::string("\xff\xfe\xc3(\xa0\xe2\x82\r\n\x80");
    // The literal is split because "b" is also a hexadecimal digit and would otherwise be read as
    // part of the escape before it. The next row splits its pieces for the same reason.
    QTest::newRow("no-break space") << std::string("a\xc2\xa0"
                                                   "b\r\n\xa0");
    // Unicode counts these two characters as separators, and text classes often break lines at
    // them. Here they have to stay inside the line, since turning them into CR LF would change the
    // file.
    QTest::newRow("line and paragraph separators") << std::string("a\xe2\x80\xa8"
                                                                  "b\xe2\x80\xa9"
                                                                  "c\r\n");
    // Blanks at the start and end of lines, and a line of blanks alone, have to survive: nothing
    // may be trimmed.
    QTest::newRow("tabs and blanks") << std::string("\tx \t\r\n  \r\n\t");
    QTest::newRow("single-byte Cyrillic") << std::string("\xf3\xf7\xe5\xf2\xe0\r\n\xdf");
    QTest::newRow("controls") << std::string("\x01\x1b[0m\x7f\x0b\x0c\r\n");
    // Every byte but the zero and the breaks, in random order and lines.
    std::mt19937 random(20240611);
    std::string bytes;
    // The generator has a fixed seed and its sequence is laid down by the C++ standard, so the
    // bytes are the same in each run and a failure can be repeated. A break follows a byte with a
    // chance of one in forty, which makes about 500 lines out of the 20000 bytes.
    for (int i = 0; i < 20000; ++i) {
        char c = static_cast<char>(random() % 256);
        // Zero, CR and LF are swapped for a letter because none of them would come back unchanged
        // on its own. The breaks are put in as complete pairs below.
        if (c == '\0' || c == '\r' || c == '\n') c = 'x';
        bytes += c;
        if (random() % 40 == 0) bytes += "\r\n";
    }
    QTest::newRow("random bytes") << bytes;
}

void TestTemplateFiles::roundTripBytes() {
    QFETCH(std::string, bytes);
    writeFile("memo2.txt", bytes);
    writeFile("memo3.txt", bytes);
    TextLineList find, put;
    LoadTemplates(find, put);
    SaveTemplates(find, put);
    QCOMPARE(readAll("memo2.txt"), bytes);
    QCOMPARE(readAll("memo3.txt"), bytes);
}

// Each row is something in the place of memo2.txt that a save must not replace. A rename asks for
// rights to the folder and not to the file, so a read-only file would be replaced without
// complaint if the save did not look at it first.
void TestTemplateFiles::saveRefused_data() {
    QTest::addColumn<std::string>("kind");
    QTest::addColumn<std::string>("error");
    QTest::newRow("read-only") << std::string("readonly")
                               << createError("memo2.txt", "Permission denied");
    QTest::newRow("immutable") << std::string("immutable")
                               << createError("memo2.txt", "Operation not permitted");
    QTest::newRow("append-only") << std::string("appendonly")
                                 << createError("memo2.txt", "Operation not permitted");
    QTest::newRow("directory") << std::string("dir") << createError("memo2.txt", "Is a directory");
    QTest::newRow("FIFO") << std::string("fifo") << createError("memo2.txt", "Invalid argument");
}

void TestTemplateFiles::saveRefused() {
    QFETCH(std::string, kind);
    QFETCH(std::string, error);
    // memo3.txt is an ordinary file that could be saved. That it is still old at the end shows
    // that a refusal of the first file stops the whole save before the second one is changed.
    writeFile("memo3.txt", oldPut);
    if (kind == "dir") QVERIFY(makeFolder("memo2.txt"));
    if (kind == "fifo") QVERIFY(makeFifo("memo2.txt"));
    const bool plain = kind != "dir" && kind != "fifo";
    if (plain) writeFile("memo2.txt", oldFind);
    if (kind == "readonly") QVERIFY(setMode("memo2.txt", 0444));
    // Stays 0 for the kinds that need no inode flag, and the flag calls below are then skipped.
    const int attr = kind == "immutable"    ? quill::platform::immutableFlag
                     : kind == "appendonly" ? quill::platform::appendOnlyFlag
                                            : 0;
    // The second argument holds the flags to set and the third those to clear. Setting them takes
    // a file system that knows them and special rights, so a refusal here skips the row and does
    // not fail it.
    if (attr && !changeInodeFlags("memo2.txt", attr, 0))
        QSKIP("the file system here has no immutable or append-only files");

    // The error is kept in a variable and not compared at once, because the flag has to come off
    // first. A failing comparison returns from the function, and an immutable file left behind
    // could not be deleted with the test folder.
    const std::string got =
        failure([] { SaveTemplates(TextLineList("new find\r\n"), TextLineList("new put\r\n")); });
    if (attr) QVERIFY(changeInodeFlags("memo2.txt", 0, attr));
    QCOMPARE(got, inFolder(error));
    // Just the plain kinds have old text to compare. Reading the FIFO could wait without end, and
    // the folder has no text.
    if (plain) QCOMPARE(readAll("memo2.txt"), oldFind);
    QCOMPARE(readAll("memo3.txt"), oldPut);
    QCOMPARE(hiddenEntries(), Lines{});
}

// Combines the faults with three sorts of file system. Eight faults times three make 24 rows, less
// the two skipped below, so 22. Faults while writing or syncing give the stream error without a
// path; those while creating, setting the mode, naming or renaming give the error with the file's
// name.
void TestTemplateFiles::saveFaults_data() {
    QTest::addColumn<std::string>("fileSystem");
    QTest::addColumn<std::string>("step");
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("goodWrites");
    QTest::addColumn<std::string>("error");
    const std::string writeError = "EWriteError: Stream write error";
    const struct {
        const char* name;
        const char* step;
        int err;
        // How many writes succeed before the fault strikes. With 1, the first four bytes, "new ",
        // are already out when the disk is full, so a partly written temporary has to be thrown
        // away.
        int goodWrites;
        std::string error;
    } faults[] = {
        {"full disk", "write", ENOSPC, 0, writeError},
        {"full disk after a short write", "write", ENOSPC, 1, writeError},
        {"failed write", "write", EIO, 0, writeError},
        {"failed fsync", "sync", EIO, 0, writeError},
        {"failed rename", "rename", EACCES, 0, createError("memo2.txt", "Permission denied")},
        {"failed temporary file", "create", ENOSPC, 0,
         createError("memo2.txt", "No space left on device")},
        {"failed mode", "mode", EIO, 0, createError("memo2.txt", "Input/output error")},
        {"failed naming", "name", EIO, 0, createError("memo2.txt", "Input/output error")},
    };
    // Where the file system has unnamed files, where it has none, and where
    // it has them but no links to name them.
    for (const char* fileSystem : {"unnamed", "named", "no links"})
        for (const auto& f : faults) {
            // Giving the finished file a name is a step of its own just where it began without one
            // that can be linked; elsewhere the fault would not be met and the save would succeed.
            // The strings are wrapped because comparing two char pointers would compare addresses
            // and not text.
            if (std::string(f.step) == "name" && std::string(fileSystem) != "unnamed") continue;
            QTest::addRow("%s, %s", fileSystem, f.name)
                << std::string(fileSystem) << std::string(f.step) << f.err << f.goodWrites
                << f.error;
        }
}

void TestTemplateFiles::saveFaults() {
    QFETCH(std::string, fileSystem);
    QFETCH(std::string, step);
    QFETCH(int, err);
    QFETCH(int, goodWrites);
    QFETCH(std::string, error);
    writeFile("memo2.txt", oldFind);
    writeFile("memo3.txt", oldPut);
    // No target file is given here; which file a fault strikes is tried out in
    // saveFaultBeforeOrAfter().
    FaultyOps ops(step, err);
    ops.noUnnamed = fileSystem == "named";
    ops.noLinks = fileSystem == "no links";
    ops.goodWrites = goodWrites;
    ops.maxWrite = 4; // so that a write can fail after part of the text went out
    {
        // The fake is in force up to the closing brace, so the checks after it look at the real
        // folder without faults.
        ScopedFake<FileOps> scope(ops);
        QCOMPARE(failure([] {
                     SaveTemplates(TextLineList("new find, a longer text\r\n"),
                                   TextLineList("new put\r\n"));
                 }),
                 inFolder(error));
    }
    // No fault in this table leaves a trace: both files keep their old text, even when the rename
    // is what fails, since the first of the two already failed.
    QCOMPARE(readAll("memo2.txt"), oldFind);
    QCOMPARE(readAll("memo3.txt"), oldPut);
    QCOMPARE(hiddenEntries(), Lines{});

    // The same save without the fault, on the same file system.
    ops.step = FaultyOps::Step::none;
    {
        ScopedFake<FileOps> scope(ops);
        // The same fake goes on, so noUnnamed and noLinks still hold and just the fault is gone.
        // This shows that the plain path works on such a file system, and that the failed save
        // left nothing, such as a lock or a temporary, that hinders the next one.
        SaveTemplates(TextLineList("new find\r\n"), TextLineList("new put\r\n"));
    }
    QCOMPARE(readAll("memo2.txt"), std::string("new find\r\n"));
    QCOMPARE(readAll("memo3.txt"), std::string("new put\r\n"));
    QCOMPARE(hiddenEntries(), Lines{});
}

// Each step of each file's save failing before it is done, or after (as a
// share does whose answer is lost): every file is its old text or its new one,
// never a mix; the files after the failing step are old; the error is
// thrown; and no temporary stays, also where the failed step made one.
void TestTemplateFiles::saveFaultBeforeOrAfter_data() {
    // Two file systems, two target files and two moments of failure are combined with the steps: 8
    // steps give 32 rows with unnamed files and 7 give 28 without, and with the two rows for the
    // folder sync there are 62.
    QTest::addColumn<bool>("named"); // a file system without unnamed files
    QTest::addColumn<std::string>("target");
    QTest::addColumn<std::string>("step");
    QTest::addColumn<bool>("after");
    QTest::addColumn<bool>("findNew");
    QTest::addColumn<bool>("putNew");
    QTest::addColumn<std::string>("error");
    const std::string writeError = "EWriteError: Stream write error";
    for (const bool named : {false, true})
        for (const std::string target : {"memo2.txt", "memo3.txt"})
            for (const bool after : {false, true}) {
                const std::string io = createError(target, "Input/output error");
                // Tells whether the fault strikes the file that is renamed second, which decides
                // whether the first one is already new.
                const bool second = target == "memo3.txt";
                // Before the renames both files stay old whichever of them the fault strikes. That
                // holds the order in place: both new files are written, synced and closed before
                // the first rename, so a full disk at memo3.txt does not leave a new memo2.txt
                // beside an old memo3.txt.
                const struct {
                    const char* step;
                    std::string error;
                    bool findNew, putNew;
                } rows[] = {
                    {"lstat", io, false, false},
                    {"create", io, false, false},
                    {"write", writeError, false, false},
                    {"mode", io, false, false},
                    {"sync", writeError, false, false},
                    {"name", io, false, false},
                    {"close", writeError, false, false},
                    // Renamed in order: a rename that fails after it was
                    // done leaves that file new.
                    {"rename", io, second || after, second && after},
                };
                // The rename row for its four cases: memo2.txt failing before gives old and old,
                // failing after gives new and old; memo3.txt failing before gives new and old,
                // failing after gives new and new.
                for (const auto& row : rows) {
                    if (named && std::string(row.step) == "name") continue;
                    QTest::addRow("%s, %s: %s fails %s", named ? "named" : "unnamed",
                                  target.c_str(), row.step, after ? "after doing it" : "")
                        << named << target << std::string(row.step) << after << row.findNew
                        << row.putNew << row.error;
                }
            }
    // The folder is synced after both renames, so both files are new whatever becomes of it. There
    // is no target file, and the error is the stream error because no single file is to blame.
    for (const bool after : {false, true})
        QTest::addRow("folder sync fails %s", after ? "after doing it" : "")
            << false << std::string() << std::string("folder sync") << after << true << true
            << writeError;
}

void TestTemplateFiles::saveFaultBeforeOrAfter() {
    QFETCH(bool, named);
    QFETCH(std::string, target);
    QFETCH(std::string, step);
    QFETCH(bool, after);
    QFETCH(bool, findNew);
    QFETCH(bool, putNew);
    QFETCH(std::string, error);
    writeFile("memo2.txt", oldFind);
    writeFile("memo3.txt", oldPut);
    // The last argument decides when the error is reported: false in place of the step, true once
    // the step has really been done.
    FaultyOps ops(step, EIO, target, after);
    ops.noUnnamed = named;
    ops.maxWrite = 4;
    const std::string newFind = "new find, a longer text\r\n";
    const std::string newPut = "new put\r\n";
    {
        ScopedFake<FileOps> scope(ops);
        QCOMPARE(failure([&] { SaveTemplates(TextLineList(newFind), TextLineList(newPut)); }),
                 inFolder(error));
    }
    // Makes sure that the chosen step was reached. Several steps share the same message, so the
    // right text alone would not prove that this fault caused it.
    QVERIFY(ops.struck);
    // The comparison is with one complete text or the other, so a half-written file fails in
    // either case.
    QCOMPARE(readAll("memo2.txt"), findNew ? newFind : oldFind);
    QCOMPARE(readAll("memo3.txt"), putNew ? newPut : oldPut);
    // Also covers a step that created the temporary and then reported failure: the save has to
    // remove a file it was told it did not get.
    QCOMPARE(hiddenEntries(), Lines{});
}

// A failed save whose removal of its temporary fails too leaves that one
// temporary, and the next save removes it.
void TestTemplateFiles::saveFaultRemovalFails() {
    writeFile("memo2.txt", oldFind);
    writeFile("memo3.txt", oldPut);
    // The fault is at the second rename, so memo2.txt is already in place and one temporary, that
    // of memo3.txt, is left to be removed, which then fails as well.
    FaultyOps ops("rename", EIO, "memo3.txt");
    ops.unlinkFails = true;
    {
        ScopedFake<FileOps> scope(ops);
        QCOMPARE(failure([&] {
                     SaveTemplates(TextLineList("new find\r\n"), TextLineList("new put\r\n"));
                 }),
                 inFolder(createError("memo3.txt", "Input/output error")));
    }
    QCOMPARE(readAll("memo2.txt"), std::string("new find\r\n"));
    QCOMPARE(readAll("memo3.txt"), oldPut);
    const Lines left = hiddenEntries();
    // The size is checked before left[0] is used. QCOMPARE returns on a mismatch, so an empty list
    // is not indexed.
    QCOMPARE(left.size(), size_t(1));
    QVERIFY(left[0].starts_with(".memo3.txt."));
    // The rename comes after the writing, so the leftover holds the complete new text and not a
    // part of it.
    QCOMPARE(readAll(left[0]), std::string("new put\r\n"));

    // This save runs without the fake. It recognises the leftover by its name, as
    // staleTemporaries() tries out in detail.
    SaveTemplates(TextLineList("new find\r\n"), TextLineList("new put\r\n"));
    QCOMPARE(readAll("memo3.txt"), std::string("new put\r\n"));
    QCOMPARE(hiddenEntries(), Lines{});
}

// Where the file system has no modes, the mode call fails; the save goes on.
void TestTemplateFiles::saveWithoutModes_data() {
    // These three codes mean that the mode cannot be set here, and the save accepts that. Another
    // code such as EIO still ends it, as the "failed mode" row of saveFaults_data() expects.
    QTest::addColumn<int>("err");
    QTest::newRow("ENOSYS") << ENOSYS;
    QTest::newRow("EPERM") << EPERM;
    QTest::newRow("EOPNOTSUPP") << EOPNOTSUPP;
}

void TestTemplateFiles::saveWithoutModes() {
    QFETCH(int, err);
    writeFile("memo2.txt", oldFind);
    writeFile("memo3.txt", oldPut);
    FaultyOps ops("mode", err);
    {
        ScopedFake<FileOps> scope(ops);
        // Not wrapped in failure(): an exception would leave the slot and fail the test.
        SaveTemplates(TextLineList("new find\r\n"), TextLineList("new put\r\n"));
    }
    QCOMPARE(readAll("memo2.txt"), std::string("new find\r\n"));
    QCOMPARE(readAll("memo3.txt"), std::string("new put\r\n"));
    QCOMPARE(hiddenEntries(), Lines{});
}

// FAT and exFAT have no modes, no links and no unnamed files: the save
// goes on without the old mode, names its new files from the start, and
// leaves nothing behind.
void TestTemplateFiles::saveOnCard_data() {
    QTest::addColumn<std::string>("kind");
    QTest::newRow("FAT") << std::string("vfat");
    QTest::newRow("exFAT") << std::string("exfat");
}

void TestTemplateFiles::saveOnCard() {
    QFETCH(std::string, kind);
    // Has to be read before entering the card, as it is the way back and the base of the card's
    // path.
    const std::string folder = currentDir();
    quill::testing::FatImage card(kind, folder + "/card");
    if (!card.missing().isEmpty()) QSKIP(qPrintable(card.missing()));
    QVERIFY(enterFolder("card"));
    // Locals are destroyed in reverse order, so this one goes before the card does. The process
    // has then left the card's folder by the time the image is taken down, also when a check
    // returns early.
    const quill::testing::FolderBack back(folder);
    writeFile("memo2.txt", oldFind);
    writeFile("memo3.txt", oldPut);
    TextLineList find, put;
    LoadTemplates(find, put);
    find.add("new find");
    put.add("new put");
    SaveTemplates(find, put);
    // The loaded text ended with a break, so the added line stands behind the old bytes and brings
    // its own CR LF.
    QCOMPARE(readAll("memo2.txt"), oldFind + "new find\r\n");
    QCOMPARE(readAll("memo3.txt"), oldPut + "new put\r\n");
    QCOMPARE(hiddenEntries(), Lines{});
    // Where there was no file yet.
    QVERIFY(removeEntry("memo3.txt"));
    // The second save replaces memo2.txt with the same text and creates memo3.txt, as there is no
    // longer an old file whose mode or name could be taken over.
    SaveTemplates(find, put);
    QCOMPARE(readAll("memo3.txt"), oldPut + "new put\r\n");
    QCOMPARE(hiddenEntries(), Lines{});
}

// Over SMB (smbnetfs): the server refuses to rename or remove an open file,
// so each temporary is closed first. Temporaries an earlier try left are
// removed, a failed save leaves none, and what the server stores is the text
// byte for byte.
void TestTemplateFiles::saveOnShare() {
    // The share is seen from two sides: share.folder() is the mounted client side, where the saves
    // run, and share.served() is the server's own folder. Preparing and checking files on the
    // server's side keeps a client cache from hiding what was really stored.
    const std::string folder = currentDir();
    quill::testing::SmbShare share(folder + "/smb");
    if (!share.missing().isEmpty()) {
        SKIP_OR_FAIL(share.missing());
    }
    QVERIFY(enterFolder(share.folder()));
    // Declared after the share and so destroyed before it: the process is out of the mounted
    // folder when the share ends.
    const quill::testing::FolderBack back(folder);
    // The old files, and temporaries an earlier try left, put on the server.
    const std::string served = share.served() + "/";
    QVERIFY(writeFile(served + "memo2.txt", oldFind));
    QVERIFY(writeFile(served + "memo3.txt", oldPut));
    QVERIFY(writeFile(served + ".memo2.txt.Ab12Cd", "left by an earlier try"));
    QVERIFY(writeFile(served + ".memo3.txt.zzzzzz", "left by an earlier try"));
    TextLineList find, put;
    LoadTemplates(find, put);
    // A Cyrillic letter in UTF-8 followed by 0xff, which no UTF-8 text holds, so a conversion on
    // the way to the server would change the bytes.
    find.add("new find \xd0\x96\xff");
    put.add("new put");
    SaveTemplates(find, put);
    const std::string newFind = oldFind + "new find \xd0\x96\xff\r\n";
    const std::string newPut = oldPut + "new put\r\n";
    QCOMPARE(readAll(served + "memo2.txt"), newFind);
    QCOMPARE(readAll(served + "memo3.txt"), newPut);
    // Covers the two leftovers put there above as well as the temporaries of this save.
    QCOMPARE(hiddenEntries(share.served()), Lines{});

    // A failed rename of memo3.txt: memo2.txt is new, memo3.txt old, and
    // memo3.txt's temporary is gone.
    find.add("again");
    put.add("again");
    FaultyOps ops("rename", EIO, "memo3.txt");
    {
        ScopedFake<FileOps> scope(ops);
        QCOMPARE(failure([&] { SaveTemplates(find, put); }),
                 "EFCreateError: Cannot create file \"" + share.folder() +
                     "/memo3.txt\". Input/output error");
    }
    // From here on the files on the server differ by one save: memo2.txt has the line "again",
    // memo3.txt does not have it yet.
    QCOMPARE(readAll(served + "memo2.txt"), newFind + "again\r\n");
    QCOMPARE(readAll(served + "memo3.txt"), newPut);
    QCOMPARE(hiddenEntries(share.served()), Lines{});
    // Where the server has no room: nothing changes, nothing stays.
    FaultyOps full("write", ENOSPC, "memo2.txt");
    {
        ScopedFake<FileOps> scope(full);
        // Other texts than before are used, so the old content still standing below cannot be the
        // result of a save that went through.
        QCOMPARE(failure([&] { SaveTemplates(TextLineList("x\r\n"), TextLineList("y\r\n")); }),
                 std::string("EWriteError: Stream write error"));
    }
    QCOMPARE(readAll(served + "memo2.txt"), newFind + "again\r\n");
    QCOMPARE(hiddenEntries(share.served()), Lines{});
    // Without a fault the same lists now bring memo3.txt up to date; memo2.txt is written again
    // with the text it already had.
    SaveTemplates(find, put);
    QCOMPARE(readAll(served + "memo3.txt"), newPut + "again\r\n");
    QCOMPARE(hiddenEntries(share.served()), Lines{});
    TextLineList findAgain, putAgain;
    LoadTemplates(findAgain, putAgain);
    QCOMPARE(findAgain.wholeText(), find.wholeText());

    // Another program (or this one's own load) closed memo2.txt a moment ago:
    // the server refuses to replace it until the close reaches it, as a
    // loaded client lets it lag behind. The save waits for that.
    find.add("while open");
    {
        // Opened through the mounted folder, so the server itself sees memo2.txt as open.
        QFile reader(QFile::decodeName(share.folder().c_str()) + "/memo2.txt");
        QVERIFY(reader.open(QIODevice::ReadOnly));
        // Closes the file after 300 milliseconds, while the save below is already running and has
        // met the refusal.
        std::thread closer([&reader] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            reader.close();
        });
        // A thread that is still joinable when destroyed ends the program, so the join has to
        // happen even if the save throws. Being declared last, this object is destroyed first: the
        // thread has finished before the thread object and the reader it uses are gone.
        struct Join {
            std::thread& t;
            ~Join() { t.join(); }
        } join{closer};
        SaveTemplates(find, put);
    }
    QCOMPARE(readAll(served + "memo2.txt"), newFind + "again\r\nwhile open\r\n");
    QCOMPARE(hiddenEntries(share.served()), Lines{});
    // Held open all along: the refusal is told, and nothing changes.
    {
        QFile reader(QFile::decodeName(share.folder().c_str()) + "/memo2.txt");
        QVERIFY(reader.open(QIODevice::ReadOnly));
        // Here nobody closes the reader during the save, so an error coming back at all shows that
        // the waiting has an end. The refusal strikes the first rename, and so memo3.txt is not
        // replaced either.
        QCOMPARE(failure([&] { SaveTemplates(TextLineList("x\r\n"), put); }),
                 "EFCreateError: Cannot create file \"" + share.folder() +
                     "/memo2.txt\". Device or resource busy");
    }
    QCOMPARE(readAll(served + "memo2.txt"), newFind + "again\r\nwhile open\r\n");
    QCOMPARE(hiddenEntries(share.served()), Lines{});
}

// The new files are already in place, but their names may not outlast a
// crash: the save is not reported done.
void TestTemplateFiles::saveDirectorySyncFailure() {
    writeFile("memo3.txt", oldPut);
    FaultyOps ops("folder sync", EIO);
    // Stays in force to the end of the test, so the reads below go on under it too; the fault
    // concerns the sync of the folder and nothing else.
    ScopedFake<FileOps> scope(ops);
    QCOMPARE(failure([] { SaveTemplates(TextLineList("new\r\n"), TextLineList("put\r\n")); }),
             std::string("EWriteError: Stream write error"));
    // memo2.txt did not exist before, memo3.txt did: both carry the new text although the save
    // threw.
    QCOMPARE(readAll("memo2.txt"), std::string("new\r\n"));
    QCOMPARE(readAll("memo3.txt"), std::string("put\r\n"));
    QCOMPARE(hiddenEntries(), Lines{});
}

// Has a real file system run out of room, where the other tests have the fake report it. The 64
// KiB mount holds the small old file but not the 256 KiB of new text.
void TestTemplateFiles::saveOnFullFileSystem() {
    QVERIFY(makeFolder("small"));
    if (!mountFileSystem("tmpfs", "small", "tmpfs", "size=64k"))
        QSKIP("cannot mount a small file system here (only root may mount)");
    // Unmounts on every way out, including the early return of a failed check. Otherwise cleanup()
    // would find a mounted file system inside the folder it has to delete. The lazy form detaches
    // the mount even if something still uses it.
    struct Unmount {
        ~Unmount() { unmountLazily("small"); }
    } unmount;
    writeFile("small/memo2.txt", oldFind);
    const std::string big(256 * 1024, 'x');
    QCOMPARE(failure([&] { SaveLines(TextLineList(big), "small/memo2.txt"); }),
             std::string("EWriteError: Stream write error"));
    // The new text went into a file of its own, so running out of room did not cost the old one;
    // and the unfinished file is gone, which gives the room back.
    QCOMPARE(readAll("small/memo2.txt"), oldFind);
    QCOMPARE(hiddenEntries("small"), Lines{});
}

// A save puts a new file in place of the old one, so the old mode has to be carried over on
// purpose. Without an old file the usual rule holds: 0666 less the umask, which is 0644 for 022
// and 0600 for 077.
void TestTemplateFiles::saveKeepsMode_data() {
    QTest::addColumn<int>("oldMode"); // -1: no file yet
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    QTest::newRow("old 0640") << 0640 << 022 << 0640;
    // The umask 077 would take the read right of others away from a newly created file. Getting
    // 0604 back shows that the mode is set explicitly and not left to the creation.
    QTest::newRow("old 0604") << 0604 << 077 << 0604;
    // The old file cannot be read by its owner, and the save still has to work, since it needs the
    // file's mode but not its text.
    QTest::newRow("old 0200, write only") << 0200 << 022 << 0200;
    QTest::newRow("new, umask 022") << -1 << 022 << 0644;
    QTest::newRow("new, umask 077") << -1 << 077 << 0600;
}

void TestTemplateFiles::saveKeepsMode() {
    QFETCH(int, oldMode);
    QFETCH(int, mask);
    QFETCH(int, mode);
    if (oldMode >= 0) {
        writeFile("memo2.txt", oldFind);
        QVERIFY(setMode("memo2.txt", oldMode));
    }
    {
        // Limited to the save, so that the umask of the process is back before the following
        // checks and rows.
        ScopedUmask umask(mask);
        SaveLines(TextLineList("new\r\n"), "memo2.txt");
    }
    // Compared before the read right is added below, as that changes the mode.
    QCOMPARE(modeOf("memo2.txt"), mode);
    // Only root reads what the mode forbids: the text is read with leave.
    QVERIFY(setMode("memo2.txt", mode | 0400));
    QCOMPARE(readAll("memo2.txt"), std::string("new\r\n"));
}

// A template file that is a link loads what it leads to, but a save never
// writes through it, not even to a file beside it: the link and what it leads
// to stay as they are, and so does the other file.
void TestTemplateFiles::saveOverLink_data() {
    // The three places differ in how easily a save could write there. Even the file beside the
    // link, in the very folder the save works in, is not written.
    QTest::addColumn<std::string>("target");
    QTest::newRow("in a subfolder") << std::string("shared/templates.txt");
    QTest::newRow("outside the folder") << std::string("../elsewhere.txt");
    QTest::newRow("beside it") << std::string("other.txt");
}

void TestTemplateFiles::saveOverLink() {
    QFETCH(std::string, target);
    QVERIFY(makeFolder("shared"));
    QVERIFY(writeFile(target, oldFind));
    writeFile("memo3.txt", oldPut);
    QVERIFY(makeSymlink(target, "memo2.txt"));
    // One of the targets lies outside the test folder and would outlive it, so the test removes
    // its target itself. The path is relative, which works because cleanup() leaves the folder
    // after this object is destroyed.
    struct Remove {
        std::string path;
        ~Remove() { removeEntry(path); }
    } remove{target};

    TextLineList find, put;
    LoadTemplates(find, put);
    // Loading through the link works, so the refusal below is due to saving alone.
    QCOMPARE(find.lines(), (Lines{"old find", "line"}));
    find.add("added");
    QCOMPARE(failure([&] { SaveTemplates(find, put); }),
             inFolder(createError("memo2.txt", "Too many levels of symbolic links")));
    // entryShown() marks a link with "@". Checking the text would not be enough: a save that
    // replaced the link by a plain file would leave the target unchanged too.
    QVERIFY(entryShown("memo2.txt").starts_with('@'));
    QCOMPARE(readAll(target), oldFind);
    QCOMPARE(readAll("memo3.txt"), oldPut);
    QCOMPARE(hiddenEntries(), Lines{});
    QCOMPARE(hiddenEntries("shared"), Lines{});
}

// A template file with other names (hard links, say from another folder)
// loads, but a save refuses it before writing either file: a new file would
// take the name from the others, which would keep the old text. Every name
// keeps its text and its link.
void TestTemplateFiles::saveHardLinked_data() {
    // With memo3.txt as the linked file, memo2.txt could be saved by itself. It stays old all the
    // same, which shows that both files are checked before either is replaced.
    QTest::addColumn<std::string>("linked");
    QTest::newRow("memo2.txt") << std::string("memo2.txt");
    QTest::newRow("memo3.txt") << std::string("memo3.txt");
}

void TestTemplateFiles::saveHardLinked() {
    QFETCH(std::string, linked);
    QVERIFY(makeFolder("shared"));
    writeFile("memo2.txt", oldFind);
    writeFile("memo3.txt", oldPut);
    const std::string other = "shared/" + linked;
    QVERIFY(quill::testing::makeHardLink(linked, other));
    TextLineList find, put;
    LoadTemplates(find, put);
    QCOMPARE(find.lines(), (Lines{"old find", "line"}));
    find.add("added");
    put.add("added");
    QCOMPARE(failure([&] { SaveTemplates(find, put); }),
             inFolder(createError(linked, "Too many links")));
    QCOMPARE(readAll("memo2.txt"), oldFind);
    QCOMPARE(readAll("memo3.txt"), oldPut);
    // Same text under both names would also hold for two separate copies; this checks that they
    // are still one file, and the count of 2 that no further name was added.
    QVERIFY(quill::testing::sameFile(linked, other));
    QCOMPARE(quill::testing::linkCount(linked), 2);
    QCOMPARE(hiddenEntries(), Lines{});
    // Once the other name is gone, the same save goes through.
    QVERIFY(removeEntry(other));
    // The lists still hold the added lines after the refusal, so the user's changes are not lost
    // and can be saved as soon as the obstacle is gone.
    SaveTemplates(find, put);
    QCOMPARE(readAll("memo2.txt"), oldFind + "added\r\n");
    QCOMPARE(readAll("memo3.txt"), oldPut + "added\r\n");
    QVERIFY(removeEntry("shared"));
}

// A crash, or a removal that failed, leaves hidden temporaries; the next save
// removes its files' plain ones, never opening them (an SMB server refuses to
// remove an open file), and leaves every other hidden entry. While another
// save holds the folder it removes none of them; one whose look or removal
// fails stays for the next save.
void TestTemplateFiles::staleTemporaries_data() {
    // The fault, where there is one, strikes a single leftover, .memo2.txt.Ab12Cd. The "removed"
    // column tells its fate; those of the other two follow from whether another save holds the
    // folder.
    QTest::addColumn<bool>("held"); // by a save running in another copy
    QTest::addColumn<std::string>("step");
    QTest::addColumn<bool>("after");
    QTest::addColumn<bool>("removed"); // .memo2.txt.Ab12Cd
    QTest::newRow("no other save") << false << std::string() << false << true;
    QTest::newRow("another save running") << true << std::string() << false << false;
    QTest::newRow("look fails") << false << std::string("lstat") << false << false;
    QTest::newRow("removal fails") << false << std::string("unlink") << false << false;
    // The removal was done but reported as failed, so the entry is gone although the save was told
    // otherwise.
    QTest::newRow("removal fails after removing") << false << std::string("unlink") << true << true;
}

void TestTemplateFiles::staleTemporaries() {
    QFETCH(bool, held);
    QFETCH(std::string, step);
    QFETCH(bool, after);
    QFETCH(bool, removed);
    writeFile("memo2.txt", oldFind);
    writeFile("memo3.txt", oldPut);
    // The form that counts as a leftover: a dot, the name of one of the two files, a dot and six
    // letters or digits.
    const Lines stale = {".memo2.txt.Ab12Cd", ".memo3.txt.zzzzzz", ".memo2.txt.000000"};
    // Each name misses that form in one way: seven characters at the end, a hyphen among the six,
    // a file that is not part of this save, and no such form at all. The folder and the link made
    // below have fitting names but are not plain files, so they stay as well.
    const Lines others = {".memo2.txt.toolong", ".memo2.txt.ab-12c", ".memo4.txt.Ab12Cd", ".notes"};
    for (const auto& name : stale)
        QVERIFY(writeFile(name, "left by a crash"));
    for (const auto& name : others)
        QVERIFY(writeFile(name, "not stale"));
    QVERIFY(makeFolder(".memo3.txt.folder"));
    QVERIFY(makeSymlink("memo2.txt", ".memo2.txt.link00"));
    FaultyOps ops(step, EIO, stale[0], after);
    {
        // Held just in the one row, and given up at the closing brace so that the save at the end
        // of the test has the folder to itself. The lock is taken on the folder itself, not on a
        // file in it.
        std::optional<FileLock> other;
        if (held) QVERIFY(other.emplace(".").held());
        ScopedFake<FileOps> scope(ops);
        // The save goes through in every row: neither a lock held by another save nor a leftover
        // that cannot be removed counts as a failure.
        SaveTemplates(TextLineList("new find\r\n"), TextLineList("new put\r\n"));
    }
    QCOMPARE(ops.opens, 0);
    QCOMPARE(readAll("memo2.txt"), std::string("new find\r\n"));
    QCOMPARE(readAll("memo3.txt"), std::string("new put\r\n"));
    // Builds the expected rest. With another save running all three leftovers stay; with a fault
    // that kept the first one, that one is added and the other two are gone, so one failure does
    // not stop the clearing.
    Lines left = others;
    left.push_back(".memo3.txt.folder");
    left.push_back(".memo2.txt.link00");
    if (held) left.insert(left.end(), stale.begin(), stale.end());
    if (!held && !removed) left.push_back(stale[0]);
    // The lists are compared entry by entry, and the names were put together in a different order
    // than the sorted one.
    std::sort(left.begin(), left.end());
    QCOMPARE(hiddenEntries(), left);

    // The next save, alone and without the fault, removes what is left.
    SaveTemplates(TextLineList("again\r\n"), TextLineList("new put\r\n"));
    QCOMPARE(readAll("memo2.txt"), std::string("again\r\n"));
    left = others;
    left.push_back(".memo3.txt.folder");
    left.push_back(".memo2.txt.link00");
    std::sort(left.begin(), left.end());
    QCOMPARE(hiddenEntries(), left);
}

// memo2.txt fails to load: memo3.txt is loaded all the same, and the first
// failure is told. A file that is there but did not load is marked unloaded,
// and a save leaves it out; a file that is not there is not.
void TestTemplateFiles::unloadedTemplates_data() {
    // What happens to each file is named in words that the test turns into real files. The two
    // unloaded columns say which file the following save must leave alone, because its list does
    // not show what the file holds.
    QTest::addColumn<std::string>("find"); // what memo2.txt is
    QTest::addColumn<std::string>("put");  // what memo3.txt is
    QTest::addColumn<std::string>("error");
    QTest::addColumn<std::string>("later"); // the failure nested in it
    QTest::addColumn<bool>("findUnloaded");
    QTest::addColumn<bool>("putUnloaded");
    const std::string capacity = "EInvalidOperation: Text exceeds memo capacity";
    const std::string none = "none";
    QTest::newRow("memo2 missing")
        << std::string("missing") << std::string("plain")
        << openError("memo2.txt", "No such file or directory") << none << false << false;
    QTest::newRow("memo2 too large")
        << std::string("huge") << std::string("plain") << capacity << none << true << false;
    QTest::newRow("memo3 too large")
        << std::string("plain") << std::string("huge") << capacity << none << false << true;
    QTest::newRow("memo2 unreadable")
        << std::string("unreadable") << std::string("plain")
        << openError("memo2.txt", "Input/output error") << none << true << false;
    // A missing memo3.txt is not nested in the error of memo2.txt. The nested failure is kept for
    // a file that is there but could not be loaded, as the rows with a too large memo3.txt show.
    QTest::newRow("both missing") << std::string("missing") << std::string("missing")
                                  << openError("memo2.txt", "No such file or directory") << none
                                  << false << false;
    // The thrown error speaks of memo2.txt alone, so without the nested one nobody would be told
    // that memo3.txt was left unloaded.
    QTest::newRow("memo2 missing, memo3 too large")
        << std::string("missing") << std::string("huge")
        << openError("memo2.txt", "No such file or directory") << capacity << false << true;
    QTest::newRow("both too large")
        << std::string("huge") << std::string("huge") << capacity << capacity << true << true;
    QTest::newRow("memo2 unreadable, memo3 missing")
        << std::string("unreadable") << std::string("missing")
        << openError("memo2.txt", "Input/output error") << none << true << false;
}

void TestTemplateFiles::unloadedTemplates() {
    QFETCH(std::string, find);
    QFETCH(std::string, put);
    QFETCH(std::string, error);
    QFETCH(std::string, later);
    QFETCH(bool, findUnloaded);
    QFETCH(bool, putUnloaded);
    // One byte over the limit, written out in full and not as an empty stretch, because the same
    // text is compared with the file after the save.
    const std::string huge(LineList::capacity + 1, 'x');
    // "missing" matches neither branch and so creates nothing. "unreadable" is an ordinary file
    // whose reading the fake makes fail, which leaves its text there to be checked later.
    const auto make = [&](const std::string& kind, const std::string& name,
                          const std::string& plain) {
        if (kind == "plain" || kind == "unreadable") writeFile(name, plain);
        if (kind == "huge") writeFile(name, huge);
    };
    make(find, "memo2.txt", oldFind);
    make(put, "memo3.txt", oldPut);
    FaultyOps ops("read", EIO, "memo2.txt");
    TextLineList findList = layoutList({"ucheta", "zaveritel"});
    TextLineList putList = layoutList({"list_ucheta", "list_zaveritel"});
    quill::templates::UnloadedTemplates unloaded;
    {
        // Set just for the unreadable kind; the other rows load through the real calls. It ends
        // before the save, so the fault does not reach it.
        std::optional<ScopedFake<FileOps>> scope;
        if (find == "unreadable") scope.emplace(ops);
        // Keeps the exception beyond its handler, so that it can be thrown twice: once to read its
        // own message and once to look for the one nested in it.
        std::exception_ptr thrown;
        try {
            LoadTemplates(findList, putList, &unloaded);
        } catch (const std::exception&) {
            thrown = std::current_exception();
        }
        QCOMPARE(failure([&] { std::rethrow_exception(thrown); }), inFolder(error));
        std::string nested = "none";
        try {
            std::rethrow_exception(thrown);
        } catch (const std::nested_exception& e) {
            // An exception carrying another one can be caught as std::nested_exception; one
            // without falls to the handler below and the text stays "none". The pointer is tested
            // first because rethrowing an empty nested exception ends the program.
            if (e.nested_ptr()) nested = failure([&] { e.rethrow_nested(); });
        } catch (...) {
        }
        QCOMPARE(nested, inFolder(later));
    }
    QCOMPARE(unloaded.find, findUnloaded);
    QCOMPARE(unloaded.put, putUnloaded);
    // A list whose file was not loaded keeps its defaults, whatever the reason. These would
    // overwrite the user's text if the save did not know which lists are unloaded.
    QCOMPARE(findList.lines(),
             find == "plain" ? (Lines{"old find", "line"}) : (Lines{"ucheta", "zaveritel"}));
    QCOMPARE(putList.lines(),
             put == "plain" ? (Lines{"old put"}) : (Lines{"list_ucheta", "list_zaveritel"}));

    // The save writes the lists whose files they show or that had none.
    SaveTemplates(findList, putList, unloaded);
    // Three outcomes: a too large file is still the long text, an unreadable one still has its old
    // text, and an unmarked one now holds what its list holds.
    QCOMPARE(readAll("memo2.txt"),
             findUnloaded ? (find == "huge" ? huge : oldFind) : findList.wholeText());
    // Needs no further case, because the read fault is aimed at memo2.txt and memo3.txt can thus
    // be unloaded just by its size.
    QCOMPARE(readAll("memo3.txt"), putUnloaded ? huge : putList.wholeText());
    QCOMPARE(hiddenEntries(), Lines{});
}

// Runs the tests with a core application and no windows, so no display is needed. The generated
// file included below belongs to it: a Q_OBJECT class declared in a source file needs its
// meta-object code in the same unit.
QTEST_GUILESS_MAIN(TestTemplateFiles)
#include "tst_template_files.moc"
