// Loading and saving the template files: line breaks, byte fidelity, the
// failure messages, and saves that fail midway without harming the old file.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <random>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/file_io.h"
#include "templates/line_list.h"
#include "templates/template_files.h"
#include "tests/folder_snapshot.h"
#include "tests/test_support.h"

using quill::platform::fullPathName;
using quill::platform::RealFileOps;
using quill::platform::ScopedFileOps;
using quill::templates::LineList;
using quill::templates::LoadLines;
using quill::templates::LoadTemplates;
using quill::templates::SaveLines;
using quill::templates::SaveTemplates;
using quill::templates::TextLineList;
using quill::testing::currentDir;
using quill::testing::hiddenEntries;
using quill::testing::readAll;
using quill::testing::writeFile;

namespace {

using Lines = std::vector<std::string>;

// What readAll shows for a file that is not there; in the tables, no old file.
const std::string& missingFile = quill::testing::unreadable;

// Reading the folder opens a descriptor of its own, which the count includes; two calls include it
// alike, so their results can be compared. QDir::System is needed because entries that lead to
// pipes or sockets are not listed without it.
int openFdCount() {
    return static_cast<int>(QDir("/proc/self/fd")
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

// The error a call raises, as "Type: message".
template <class F> std::string failure(F&& f) {
    // The clauses are tried from the top, so the general std::exception stands last; placed
    // earlier it would take whatever derives from it. Something thrown that is no std::exception
    // passes through and ends the test function.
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
    // Returned as a text, so a call that unexpectedly succeeds shows up as a plain mismatch in
    // QCOMPARE.
    return "no error";
}

// Expected messages; "~" stands for the test's folder, which the tables do not know yet.
std::string openError(const std::string& name, const std::string& text) {
    // For example, openError("memo2.txt", "Is a directory") gives: EFOpenError: Cannot open file
    // "~/memo2.txt". Is a directory
    return "EFOpenError: Cannot open file \"~/" + name + "\". " + text;
}
std::string createError(const std::string& name, const std::string& text) {
    return "EFCreateError: Cannot create file \"~/" + name + "\". " + text;
}
// Looks for the quote, tilde and slash together, so a tilde elsewhere in a message stays. The
// match starts at the quote, hence at + 1 for the tilde itself. Messages without a path, such as
// "EWriteError: Stream write error", come back unchanged, so every row can go through here.
std::string inFolder(std::string message) {
    const size_t at = message.find("\"~/");
    if (at != std::string::npos) message.replace(at + 1, 1, currentDir());
    return message;
}

// Builds a list from whole lines. It is cleared first so that only the given lines count, whatever
// a new list starts with. Each added line ends with a break: {"previous"} has the whole text
// "previous\r\n".
TextLineList layoutList(const Lines& lines) {
    TextLineList list;
    list.clear();
    for (const auto& l : lines)
        list.add(l);
    return list;
}

// Sets or clears inode attributes such as immutable; false where the file
// system has none.
bool setInodeFlags(const std::string& path, int set, int clear) {
    // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO. Reading
    // access is enough for both ioctl calls.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Starts from the flags read above, so attributes not named here survive. A bit in both set
    // and clear ends up cleared.
    flags = (flags | set) & ~clear;
    // The && skips this call when the flags could not be read; otherwise a made-up value would
    // replace the real ones. It also fails for a user without the privilege to change these
    // attributes.
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Real calls, except the one step told to fail.
class FaultyOps : public RealFileOps {
public:
    // Left empty, it matches no step and every call is the real one.
    std::string step;    // "read", "write", "fsync", "dirfsync", "rename", "createTemp", "fchmod"
    int err = EIO;       // errno of the failure
    size_t maxWrite = 0; // when set, each write takes at most this many bytes
    // With -1 or 0 the first write already fails; with 1 the first succeeds and the second fails.
    int goodWrites = -1; // writes that succeed before "write" fails (-1: none)

    ssize_t read(int fd, void* buf, size_t count) override {
        return step == "read" ? fail() : RealFileOps::read(fd, buf, count);
    }
    ssize_t write(int fd, const void* buf, size_t count) override {
        // The counter moves only when "write" is the chosen step, and it runs on across files for
        // the life of the object. Once the limit is reached, every later write fails too, so a
        // retry does not get through.
        if (step == "write" && writes++ >= goodWrites) return fail();
        // A shortened write is a success that returns fewer bytes than asked, so the caller has to
        // go on with the rest.
        return RealFileOps::write(fd, buf, maxWrite ? std::min(count, maxWrite) : count);
    }
    int fsync(int fd) override {
        // Tells file and directory apart by order alone: the first fsync on this object counts as
        // the file, each later one as the directory. This fits the first save made with a new
        // object; a second file saved through the same object would have its own fsync taken for a
        // directory's.
        const bool dir = fsyncs++ > 0;
        if ((step == "fsync" && !dir) || (step == "dirfsync" && dir)) return fail();
        return RealFileOps::fsync(fd);
    }
    int rename(const char* from, const char* to) override {
        // The failure comes instead of the real call, so nothing has changed on disk when the
        // caller sees it. The other steps fail in the same way.
        return step == "rename" ? fail() : RealFileOps::rename(from, to);
    }
    int createTemp(std::string& templ, mode_t mode) override {
        return step == "createTemp" ? fail() : RealFileOps::createTemp(templ, mode);
    }
    int fchmod(int fd, mode_t mode) override {
        return step == "fchmod" ? fail() : RealFileOps::fchmod(fd, mode);
    }

private:
    // Mimics a failed system call: errno carries the reason and -1 the failure. The caller can
    // build its message from errno, as the "Device or resource busy" row expects for EBUSY.
    int fail() {
        errno = err;
        return -1;
    }
    int writes = 0;
    int fsyncs = 0;
};

// Both old texts differ from every text the tests save over them, so a comparison shows whether a
// file was replaced.
const std::string oldFind = "old find\r\nline\r\n";
const std::string oldPut = "old put\r\n";

} // namespace

// QtTest runs each slot once per row of the slot with the same name plus "_data", with init()
// before and cleanup() after every row. Each row therefore works in an empty folder of its own,
// which is also the current directory, and the bare names memo2.txt and memo3.txt lead there. A
// failed or skipped check returns from the slot at once, so whatever must be undone has to come
// before the checks or sit in a destructor.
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
    void saveDirectorySyncFailure();
    void saveOnFullFileSystem();
    void saveKeepsMode_data();
    void saveKeepsMode();
    void saveThroughLink();

private:
    // Owns the folder; resetting it deletes the folder with its contents.
    std::unique_ptr<QTemporaryDir> dir_;
    QString oldDir_;
    // Descriptors open at the end of init(), compared in cleanup().
    int fds_ = 0;
};

void TestTemplateFiles::init() {
    oldDir_ = QDir::currentPath();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(::chdir(dir_->path().toLocal8Bit().constData()) == 0);
    // Counted last, so that anything the set-up itself keeps open is part of the baseline.
    fds_ = openFdCount();
}

void TestTemplateFiles::cleanup() {
    // Counted before anything is torn down, but compared last: a failing QCOMPARE returns, and the
    // process would stay in the test folder and the folder would not be reset here.
    const int fds = openFdCount();
    QVERIFY(::chdir(oldDir_.toLocal8Bit().constData()) == 0);
    dir_.reset();
    // Every path through a load or a save closes what it opened.
    QCOMPARE(fds, fds_);
}

void TestTemplateFiles::fullPath_data() {
    QTest::addColumn<std::string>("name");
    // A leading "^" stands for the parent of the current directory.
    QTest::addColumn<std::string>("expected"); // "~" stands for the current directory
    QTest::newRow("bare name") << std::string("memo2.txt") << std::string("~/memo2.txt");
    // Neither a nor b exists in the new folder, so the dots must be resolved in the text, without
    // asking the file system.
    QTest::newRow("dot segments") << std::string("./a/./b/../memo2.txt")
                                  << std::string("~/a/memo2.txt");
    QTest::newRow("up and out") << std::string("../memo2.txt") << std::string("^/memo2.txt");
    QTest::newRow("absolute, doubled slashes")
        << std::string("//x///y/../z") << std::string("/x/z");
    // At the root ".." has nowhere to go and is dropped.
    QTest::newRow("above the root") << std::string("/../../a") << std::string("/a");
    QTest::newRow("root") << std::string("/") << std::string("/");
    // The final slash is part of the expected result and must not be trimmed.
    QTest::newRow("trailing slash") << std::string("a/b/") << std::string("~/a/b/");
}

void TestTemplateFiles::fullPath() {
    QFETCH(std::string, name);
    QFETCH(std::string, expected);
    const std::string cwd = currentDir();
    if (expected.starts_with('~')) expected.replace(0, 1, cwd);
    // Cuts the last segment: "/tmp/abc" becomes "/tmp", and the expected name "/tmp/memo2.txt".
    if (expected.starts_with('^')) expected.replace(0, 1, cwd.substr(0, cwd.rfind('/')));
    QCOMPARE(fullPathName(name), expected);
}

void TestTemplateFiles::loadTemplatesFailure_data() {
    QTest::addColumn<bool>("haveFind");
    QTest::addColumn<bool>("havePut");
    QTest::addColumn<std::string>("missing");
    QTest::addColumn<Lines>("findAfter");
    // The same lines the test puts into the find list, so these rows expect it untouched.
    const Lines defaults{"ucheta", "zaveritel"};
    QTest::newRow("neither file") << false << false << std::string("memo2.txt") << defaults;
    QTest::newRow("only memo3") << false << true << std::string("memo2.txt") << defaults;
    // memo2.txt is read first, and its lines stay in the find list although memo3.txt then fails:
    // the pair is not rolled back.
    QTest::newRow("only memo2") << true << false << std::string("memo3.txt")
                                << Lines{"from", "file"};
}

void TestTemplateFiles::loadTemplatesFailure() {
    QFETCH(bool, haveFind);
    QFETCH(bool, havePut);
    QFETCH(std::string, missing);
    QFETCH(Lines, findAfter);
    if (haveFind) writeFile("memo2.txt", "from\r\nfile\r\n");
    if (havePut) writeFile("memo3.txt", "put\r\nfile\r\n");
    TextLineList find = layoutList({"ucheta", "zaveritel"});
    TextLineList put = layoutList({"list_ucheta", "list_zaveritel"});

    QCOMPARE(failure([&] { LoadTemplates(find, put); }),
             inFolder(openError(missing, "No such file or directory")));
    QCOMPARE(find.lines(), findAfter);
    // In every row the put list keeps its lines, because either memo2.txt stops the load before it
    // or memo3.txt itself is missing.
    QCOMPARE(put.lines(), (Lines{"list_ucheta", "list_zaveritel"}));
}

// CR LF, a lone CR and a lone LF each count as one break, and a save writes every break as CR LF.
// A final break ends the last line and adds no empty one, yet whether it was there is remembered:
// "a\r\nb" and "a\r\nb\r\n" give the same lines but different saved bytes.
void TestTemplateFiles::loadText_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<std::string>("saved"); // what a save right after the load writes
    // Built from a count and a character, since a string made from the literal "\0" would end
    // before the zero and be empty.
    const std::string nul(1, '\0');
    QTest::newRow("empty file") << std::string() << Lines{} << std::string();
    QTest::newRow("CR LF, no final break")
        << std::string("a\r\nb") << Lines{"a", "b"} << std::string("a\r\nb");
    QTest::newRow("CR LF, one final break")
        << std::string("a\r\nb\r\n") << Lines{"a", "b"} << std::string("a\r\nb\r\n");
    // The first final break ends "b", the second ends an empty third line.
    QTest::newRow("two final breaks")
        << std::string("a\r\nb\r\n\r\n") << Lines{"a", "b", ""} << std::string("a\r\nb\r\n\r\n");
    QTest::newRow("LF only") << std::string("a\nb\n") << Lines{"a", "b"}
                             << std::string("a\r\nb\r\n");
    QTest::newRow("CR only") << std::string("a\rb") << Lines{"a", "b"} << std::string("a\r\nb");
    QTest::newRow("LF CR is two breaks")
        << std::string("a\n\rb") << Lines{"a", "", "b"} << std::string("a\r\n\r\nb");
    // Reads as LF, CR, CR LF: three breaks, so three empty lines. The CR LF pair must not be
    // counted twice.
    QTest::newRow("breaks only") << std::string("\n\r\r\n") << Lines{"", "", ""}
                                 << std::string("\r\n\r\n\r\n");
    QTest::newRow("byte-order mark kept")
        << std::string("\xEF\xBB\xBF\xD1\x83\r\nx") << Lines{"\xEF\xBB\xBF\xD1\x83", "x"}
        << std::string("\xEF\xBB\xBF\xD1\x83\r\nx");
    // What follows the zero byte is dropped at loading, so saving afterwards shortens the file to
    // "a\r\nb".
    QTest::newRow("zero byte ends the text")
        << "a\r\nb" + nul + "c\r\nd" << Lines{"a", "b"} << std::string("a\r\nb");
    QTest::newRow("zero byte first") << nul + "abc" << Lines{} << std::string();
}

void TestTemplateFiles::loadText() {
    QFETCH(std::string, bytes);
    QFETCH(Lines, lines);
    QFETCH(std::string, saved);
    writeFile("memo2.txt", bytes);
    // Starts with a line of its own to show that a load replaces the contents and does not append,
    // even when the file is empty.
    TextLineList list = layoutList({"previous"});
    LoadLines(list, "memo2.txt");
    QCOMPARE(list.lines(), lines);
    QCOMPARE(list.count(), static_cast<int>(lines.size()));
    SaveLines(list, "memo2.txt");
    QCOMPARE(readAll("memo2.txt"), saved);
}

void TestTemplateFiles::loadRefused_data() {
    QTest::addColumn<std::string>("kind");
    QTest::addColumn<std::string>("error");
    QTest::newRow("FIFO") << std::string("fifo") << openError("memo2.txt", "Invalid argument");
    QTest::newRow("directory") << std::string("dir") << openError("memo2.txt", "Is a directory");
    QTest::newRow("link to /dev/zero")
        << std::string("devzero") << openError("memo2.txt", "Invalid argument");
    // Capacity errors name no file, so inFolder() leaves them as they are.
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
    if (kind == "fifo") QVERIFY(::mkfifo("memo2.txt", 0644) == 0);
    if (kind == "dir") QVERIFY(::mkdir("memo2.txt", 0755) == 0);
    if (kind == "devzero") QVERIFY(::symlink("/dev/zero", "memo2.txt") == 0);
    if (kind == "huge") {
        // Sparse: the size counts, not the blocks.
        const int fd = ::open("memo2.txt", O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        // One byte over the capacity, the smallest size that must be refused.
        QVERIFY(::ftruncate(fd, static_cast<off_t>(LineList::capacity) + 1) == 0);
        ::close(fd);
    }
    if (kind == "breaks") {
        // Exactly the size limit; each LF grows into CR LF.
        std::string text;
        while (text.size() + 4096 < LineList::capacity) text += std::string(4095, 'x') + '\n';
        // The loop stops below the capacity, so this only ever pads. Were the capacity 10000, two
        // blocks of 4096 would give 8192 bytes, the padding would bring them to 10000, and the two
        // LFs would grow the text to 10002.
        text.resize(LineList::capacity, 'x');
        writeFile("memo2.txt", text);
    }
    if (kind == "lines") {
        std::string text;
        // The <= makes one line more than lineCapacity; the final break adds no further line.
        for (size_t i = 0; i <= LineList::lineCapacity; ++i) text += "a\n";
        writeFile("memo2.txt", text);
    }
    if (kind == "readfault") writeFile("memo2.txt", "text");
    FaultyOps ops;
    // The fault is set for one kind only; the others must be refused with real calls. The error
    // number stays at its default EIO, which gives "Input/output error".
    ops.step = kind == "readfault" ? "read" : "";
    ScopedFileOps scope(ops);

    TextLineList list = layoutList({"previous"});
    QCOMPARE(failure([&] { LoadLines(list, "memo2.txt"); }), inFolder(error));
    // A refused load leaves the old text whole, so the list may be changed only after the file has
    // been read and checked.
    QCOMPARE(list.wholeText(), std::string("previous\r\n"));
}

void TestTemplateFiles::saveText_data() {
    QTest::addColumn<std::string>("old");
    QTest::addColumn<std::string>("text");
    // An empty list must still create the file, with nothing in it.
    QTest::newRow("empty list, new file") << missingFile << std::string();
    QTest::newRow("empty list over a file") << oldFind << std::string();
    // No break is added after "two": the save writes the text just as typed.
    QTest::newRow("typed without final Enter") << oldFind << std::string("one\r\ntwo");
    // The result must be "x" alone, with no tail of the longer old text behind it.
    QTest::newRow("shorter than the old file") << oldFind << std::string("x");
}

void TestTemplateFiles::saveText() {
    QFETCH(std::string, old);
    QFETCH(std::string, text);
    if (old != missingFile) writeFile("memo2.txt", old);
    SaveLines(TextLineList(text), "memo2.txt");
    QCOMPARE(readAll("memo2.txt"), text);
    // No temporary file may stay behind in the folder.
    QCOMPARE(hiddenEntries(), Lines{});
}

void TestTemplateFiles::saveLayoutDefaults() {
    writeFile("memo3.txt", oldPut);
    // One call covers both cases: memo2.txt does not exist yet, while memo3.txt is replaced. The
    // final CR LF in the results comes from add(), which ends each line.
    SaveTemplates(layoutList({"ucheta", "zaveritel"}),
                  layoutList({"list_ucheta", "list_zaveritel"}));
    QCOMPARE(readAll("memo2.txt"), std::string("ucheta\r\nzaveritel\r\n"));
    QCOMPARE(readAll("memo3.txt"), std::string("list_ucheta\r\nlist_zaveritel\r\n"));
}

// These rows hold bytes that a passage through decoded text could change or split on. They use CR
// LF as the only break and no zero byte, because loading and saving alters other breaks and cuts
// at a zero.
void TestTemplateFiles::roundTripBytes_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::newRow("invalid UTF-8") << std::string("\xff\xfe\xc3(\xa0\xe2\x82\r\n\x80");
    // The literal is split because a hex escape takes as many hex digits as follow, and "b" is
    // one: "\xa0b" would be read as a single escape. The next row is split for the same reason
    // before "b" and "c".
    QTest::newRow("no-break space") << std::string("a\xc2\xa0"
                                                   "b\r\n\xa0");
    QTest::newRow("line and paragraph separators") << std::string("a\xe2\x80\xa8"
                                                                  "b\xe2\x80\xa9"
                                                                  "c\r\n");
    QTest::newRow("tabs and blanks") << std::string("\tx \t\r\n  \r\n\t");
    QTest::newRow("single-byte Cyrillic") << std::string("\xf3\xf7\xe5\xf2\xe0\r\n\xdf");
    QTest::newRow("controls") << std::string("\x01\x1b[0m\x7f\x0b\x0c\r\n");
    // Every byte but the zero and the breaks, in random order and lines.
    std::mt19937 random(20240611);
    std::string bytes;
    // The generator's seed is fixed and its sequence is set by the C++ standard, so each run tests
    // the same bytes. With one break in 40 bytes on average, 20000 bytes make about 500 lines.
    for (int i = 0; i < 20000; ++i) {
        char c = static_cast<char>(random() % 256);
        // These three would not survive the round trip, so a plain letter takes their place.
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

// Replacing a file by a rename asks for write permission on its folder, not on the file, so a
// read-only memo2.txt would not stop it. The refusal has to come from a look at the old file, and
// the row makes no exception for root.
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
    // Stands for the second half of the pair: when memo2.txt is refused, memo3.txt must keep its
    // old text.
    writeFile("memo3.txt", oldPut);
    if (kind == "dir") QVERIFY(::mkdir("memo2.txt", 0755) == 0);
    if (kind == "fifo") QVERIFY(::mkfifo("memo2.txt", 0644) == 0);
    // Only a regular file has contents to compare afterwards; opening the FIFO to read it could
    // block.
    const bool plain = kind != "dir" && kind != "fifo";
    if (plain) writeFile("memo2.txt", oldFind);
    if (kind == "readonly") QVERIFY(::chmod("memo2.txt", 0444) == 0);
    const int attr = kind == "immutable"    ? FS_IMMUTABLE_FL
                     : kind == "appendonly" ? FS_APPEND_FL
                                            : 0;
    // Has to come after the file is written, since an immutable file takes no further writes. An
    // ordinary user ends here too, as setting these attributes needs a privilege.
    if (attr && !setInodeFlags("memo2.txt", attr, 0))
        QSKIP("the file system here has no immutable or append-only files");

    // The result is kept and compared later, because the attribute must first be cleared: an
    // immutable or append-only file cannot be deleted, and a failed comparison here would leave it
    // in the folder.
    const std::string got =
        failure([] { SaveTemplates(TextLineList("new find\r\n"), TextLineList("new put\r\n")); });
    if (attr) QVERIFY(setInodeFlags("memo2.txt", 0, attr));
    QCOMPARE(got, inFolder(error));
    if (plain) QCOMPARE(readAll("memo2.txt"), oldFind);
    QCOMPARE(readAll("memo3.txt"), oldPut);
    QCOMPARE(hiddenEntries(), Lines{});
}

// A failed write or fsync is reported as EWriteError without a name; a failed temporary file, mode
// or rename as EFCreateError with the name of the target, not of the temporary file.
void TestTemplateFiles::saveFaults_data() {
    QTest::addColumn<std::string>("step");
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("goodWrites");
    QTest::addColumn<std::string>("error");
    QTest::newRow("full disk") << std::string("write") << ENOSPC << 0
                               << std::string("EWriteError: Stream write error");
    // With four bytes to a write, "new " goes out and the next write fails, so a partly written
    // temporary file has to be removed.
    QTest::newRow("full disk after a short write")
        << std::string("write") << ENOSPC << 1 << std::string("EWriteError: Stream write error");
    QTest::newRow("failed write") << std::string("write") << EIO << 0
                                  << std::string("EWriteError: Stream write error");
    QTest::newRow("failed fsync") << std::string("fsync") << EIO << 0
                                  << std::string("EWriteError: Stream write error");
    QTest::newRow("failed rename") << std::string("rename") << EBUSY << 0
                                   << createError("memo2.txt", "Device or resource busy");
    QTest::newRow("failed temporary file") << std::string("createTemp") << ENOSPC << 0
                                           << createError("memo2.txt", "No space left on device");
    QTest::newRow("failed mode") << std::string("fchmod") << EPERM << 0
                                 << createError("memo2.txt", "Operation not permitted");
}

void TestTemplateFiles::saveFaults() {
    QFETCH(std::string, step);
    QFETCH(int, err);
    QFETCH(int, goodWrites);
    QFETCH(std::string, error);
    writeFile("memo2.txt", oldFind);
    writeFile("memo3.txt", oldPut);
    FaultyOps ops;
    ops.step = step;
    ops.err = err;
    ops.goodWrites = goodWrites;
    ops.maxWrite = 4; // so that a write can fail after part of the text went out
    {
        // The block ends the scope before the files are read back, so the checks below run without
        // the faults.
        ScopedFileOps scope(ops);
        QCOMPARE(failure([] {
                     SaveTemplates(TextLineList("new find, a longer text\r\n"),
                                   TextLineList("new put\r\n"));
                 }),
                 inFolder(error));
    }
    // Whatever step fails, the old text is still there in full, because the new one goes to a
    // temporary file until the rename.
    QCOMPARE(readAll("memo2.txt"), oldFind);
    QCOMPARE(readAll("memo3.txt"), oldPut);
    QCOMPARE(hiddenEntries(), Lines{});
}

// The new file is already in place, but its name may not outlast a crash: the
// save is not reported done, and memo3.txt is not written.
void TestTemplateFiles::saveDirectorySyncFailure() {
    writeFile("memo3.txt", oldPut);
    FaultyOps ops;
    // The first fsync, for the new memo2.txt, succeeds; the second, for its directory, fails with
    // the default EIO after the rename.
    ops.step = "dirfsync";
    ScopedFileOps scope(ops);
    QCOMPARE(failure([] { SaveTemplates(TextLineList("new\r\n"), TextLineList("put\r\n")); }),
             std::string("EWriteError: Stream write error"));
    QCOMPARE(readAll("memo2.txt"), std::string("new\r\n"));
    QCOMPARE(readAll("memo3.txt"), oldPut);
    QCOMPARE(hiddenEntries(), Lines{});
}

void TestTemplateFiles::saveOnFullFileSystem() {
    QVERIFY(::mkdir("small", 0755) == 0);
    // Mounting needs a privilege, so an ordinary user skips here. The old text fits easily into
    // the 64 KiB.
    if (::mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0)
        QSKIP("cannot mount a small file system here");
    // A destructor, so the unmount also happens when a check below returns early; with the mount
    // still in place, cleanup() could not remove the folder. It is declared after the mount has
    // succeeded, so the skip above unmounts nothing.
    struct Unmount {
        ~Unmount() { ::umount("small"); }
    } unmount;
    writeFile("small/memo2.txt", oldFind);
    // Four times the size of the file system, so the real write must run out of space partway.
    const std::string big(256 * 1024, 'x');
    QCOMPARE(failure([&] { SaveLines(TextLineList(big), "small/memo2.txt"); }),
             std::string("EWriteError: Stream write error"));
    QCOMPARE(readAll("small/memo2.txt"), oldFind);
    QCOMPARE(hiddenEntries("small"), Lines{});
}

void TestTemplateFiles::saveKeepsMode_data() {
    QTest::addColumn<int>("oldMode"); // -1: no file yet
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    QTest::newRow("old 0640") << 0640 << 022 << 0640;
    // The mask matters in this row: a file created under umask 077 would get no rights for others,
    // so 0604 has to be set explicitly from the old file.
    QTest::newRow("old 0604") << 0604 << 077 << 0604;
    QTest::newRow("old 0200, write only") << 0200 << 022 << 0200;
    // A new file starts from 0666 less the mask: 022 leaves 0644, and 077 in the next row leaves
    // 0600.
    QTest::newRow("new, umask 022") << -1 << 022 << 0644;
    QTest::newRow("new, umask 077") << -1 << 077 << 0600;
}

void TestTemplateFiles::saveKeepsMode() {
    QFETCH(int, oldMode);
    QFETCH(int, mask);
    QFETCH(int, mode);
    if (oldMode >= 0) {
        writeFile("memo2.txt", oldFind);
        QVERIFY(::chmod("memo2.txt", static_cast<mode_t>(oldMode)) == 0);
    }
    // The mask belongs to the whole process, so it is changed only around the save and put back
    // before the checks, which may return early.
    const mode_t previous = ::umask(static_cast<mode_t>(mask));
    SaveLines(TextLineList("new\r\n"), "memo2.txt");
    ::umask(previous);
    struct stat st {};
    QVERIFY(::stat("memo2.txt", &st) == 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits,
    // so a stray one of those would show as well.
    QCOMPARE(static_cast<int>(st.st_mode & 07777), mode);
    QCOMPARE(readAll("memo2.txt"), std::string("new\r\n"));
}

// Renaming a new file onto memo2.txt would replace the link itself and leave the shared file old.
// The save must follow the link and replace its target.
void TestTemplateFiles::saveThroughLink() {
    QVERIFY(::mkdir("shared", 0755) == 0);
    writeFile("shared/templates.txt", oldFind);
    QVERIFY(::symlink("shared/templates.txt", "memo2.txt") == 0);
    TextLineList list;
    LoadLines(list, "memo2.txt");
    QCOMPARE(list.lines(), (Lines{"old find", "line"}));
    list.add("added");
    SaveLines(list, "memo2.txt");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report a regular file either way.
    QVERIFY(::lstat("memo2.txt", &st) == 0);
    QVERIFY(S_ISLNK(st.st_mode));
    // The old text ends with a break, so the added line follows it directly.
    QCOMPARE(readAll("shared/templates.txt"), oldFind + "added\r\n");
    QCOMPARE(hiddenEntries("shared"), Lines{});
}

// Runs with a QCoreApplication, so no display is needed. The .moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTemplateFiles)
#include "tst_template_files.moc"
