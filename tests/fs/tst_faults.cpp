// Faults at every step of the rename and the save commands, pressed through
// the real window: whatever step fails, every file is still there exactly
// once, the files the command did not reach are untouched, and the failure is
// shown. The seams fake the failure; strace makes the real system fail too.
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/dir_listing.h"
#include "platform/display_text.h"
#include "platform/file_io.h"
#include "platform/move_file.h"
#include "tests/support/fakes.h"
#include "tests/support/fat_image.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/window_fixture.h"

using quill::platform::FileMover;
using quill::platform::FileOps;
using quill::platform::ScopedFake;
using quill::testing::BoxCloser;
using quill::testing::currentDir;
using quill::testing::enterFolder;
using quill::testing::FakeDirectory;
using quill::testing::FakeMover;
using quill::testing::FaultyOps;
using quill::testing::FuseMount;
using quill::testing::hiddenEntries;
using quill::testing::makeFolder;
using quill::testing::mountFileSystem;
using quill::testing::shownLines;
using quill::testing::snapshot;
using quill::testing::straceMissing;
using quill::testing::unmountLazily;
using quill::testing::WindowFixture;
using quill::testing::writeFile;

namespace {

using Names = std::vector<std::string>;

// The fixture's folder holds the working folder "work" and one file of its
// own beside it, so that a file leaving the working folder shows. Asserts
// nothing: QVERIFY(folder.ready()).
class WorkFolder {
public:
    explicit WorkFolder(WindowFixture& fx,
                        const std::vector<std::pair<std::string, std::string>>& files,
                        bool templates = true)
        : root_(QFile::encodeName(fx.path()).toStdString()) {
        ready_ = writeFile("outside.jpg", "beside the working folder") && QDir().mkdir("work") &&
                 QDir::setCurrent("work");
        for (const auto& [name, bytes] : files)
            ready_ = ready_ && writeFile(name, bytes);
        if (templates)
            ready_ = ready_ && writeFile("memo2.txt", oldFind) && writeFile("memo3.txt", oldPut);
    }
    bool ready() const { return ready_; }
    const std::string& root() const { return root_; }
    std::string work() const { return root_ + "/work"; }
    Names all() const { return snapshot(root_); }

    static inline const std::string oldFind = "old find\r\nline\r\n";
    static inline const std::string oldPut = "old put\r\n";

private:
    std::string root_;
    bool ready_ = false;
};

// The tree expected when the files map from their old names as given: the
// sentinel, the folder, the template files and the files with their contents.
Names expectedTree(const std::vector<std::pair<std::string, std::string>>& files,
                   const std::string& find = WorkFolder::oldFind,
                   const std::string& put = WorkFolder::oldPut) {
    Names out = {"outside.jpg=beside the working folder", "work/", "work/memo2.txt=" + find,
                 "work/memo3.txt=" + put};
    for (const auto& [name, bytes] : files)
        out.push_back("work/" + name + "=" + bytes);
    std::sort(out.begin(), out.end());
    return out;
}

const std::vector<std::pair<std::string, std::string>> batchFiles = {
    {"a_1_1.jpg", "bytes of a"},
    {"b_2_2.jpg", "bytes of b"},
    {"\xff\xfe_3_3.jpg", "bytes of the name that is not UTF-8"},
    {"d e_4_4.jpg", std::string("bytes of d\0with a zero", 22)},
};

// Three files of the batch the strace tests rename.
const std::vector<std::pair<std::string, std::string>> threeFiles = {
    {"a_1_1.jpg", "bytes of a"}, {"b_2_2.jpg", "bytes of b"}, {"c_3_3.jpg", "bytes of c"}};

// What each test that runs the program under strace starts from: the
// fixture, not shown and without its own template files, and the working
// folder with `files`. Asserts nothing: QVERIFY(setUp.ready()).
class StraceSetUp {
public:
    explicit StraceSetUp(const std::vector<std::pair<std::string, std::string>>& files) {
        if (fx.ready()) folder_.emplace(fx, files);
    }
    bool ready() const { return folder_ && folder_->ready(); }
    WorkFolder& folder() { return *folder_; }

    WindowFixture fx{quill::testing::WindowOptions{.show = false, .templates = false}};

private:
    std::optional<WorkFolder> folder_;
};

// How the system's move fails: the plain no-replace rename, the hard link of
// a file system without RENAME_NOREPLACE, the removal of the old name after
// that link, or the checked rename of a file system without hard links.
enum Way { byRename, byLink, byUnlink, byCheckedRename, wayCount };
const char* wayName(int way) {
    static const char* names[] = {"rename", "link", "unlink after link", "checked rename"};
    return names[way];
}

// The mover of a batch whose pair failAt fails on the given way.
FakeMover faultyMover(int way, int failAt, int err) {
    switch (way) {
    case byRename:
        return FakeMover(FakeMover::native, FakeMover::Step::renameNoReplace, failAt, err);
    case byLink:
        return FakeMover(FakeMover::flagRefused, FakeMover::Step::link, failAt, err);
    case byUnlink:
        return FakeMover(FakeMover::flagRefused, FakeMover::Step::unlink, failAt, err);
    default:
        return FakeMover(FakeMover::noLinks, FakeMover::Step::rename, failAt, err);
    }
}

// The child side of the strace tests: one command through a real window in
// the current folder; the errors shown, the boxes and the list go to stdout.
int runChild(const std::string& command) {
    quill::app::SetErrorPresenter([](const std::string& text, const std::string&) {
        std::printf("error: %s\n", text.c_str());
    });
    BoxCloser boxes(true);
    const std::unique_ptr<quill::app::TForm1> window = quill::app::MakeMainWindow();
    quill::app::TForm1* form = window.get();
    form->show();
    if (!QTest::qWaitForWindowExposed(form)) return 3;
    if (command == "rename") {
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QTest::mouseClick(form->Button2, Qt::LeftButton);
    } else if (command == "save") {
        form->Memo2->add("new find");
        form->Memo3->add("new put");
        QTest::mouseClick(form->Button3, Qt::LeftButton);
    } else {
        return 2;
    }
    for (const std::string& text : boxes.texts)
        std::printf("box: %s\n", text.c_str());
    for (const std::string& item : form->FileListBox1->list().items())
        std::printf("item: %s\n", item.c_str());
    std::fflush(stdout);
    return 0;
}

struct ChildRun {
    int exitCode = -1;
    Names lines; // stdout, line by line
};

// Runs this program's child side under strace with one fault injected.
ChildRun runUnderStrace(const std::string& folder, const QString& command, const QString& injection,
                        bool killed = false) {
    QProcess child;
    child.setWorkingDirectory(QFile::decodeName(folder.c_str()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILL_FAULTS_CHILD", command);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    quill::testing::startUnderStrace(child, injection, env);
    ChildRun run;
    if (!child.waitForFinished(120000)) {
        qWarning("child: no end in two minutes");
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    if (run.exitCode != 0 && !killed)
        qWarning("child: %s", child.readAllStandardError().constData());
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) run.lines.push_back(line.toStdString());
    return run;
}

std::string contentOf(const std::string& name) {
    for (const auto& [n, bytes] : batchFiles)
        if (n == name) return bytes;
    return "<not a batch file>";
}

// Every batch file under its new name.
std::vector<std::pair<std::string, std::string>> renamedAll(const Names& olds, const Names& news) {
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t k = 0; k < olds.size(); ++k)
        out.emplace_back(news[k], contentOf(olds[k]));
    return out;
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void renameFaultAtEachPair_data();
    void renameFaultAtEachPair();
    void renameRefreshRefused();
    void renameFaultBySystem_data();
    void renameFaultBySystem();
    void renameKilledThenUndone_data();
    void renameKilledThenUndone();
    void saveFaultAtEachStep_data();
    void saveFaultAtEachStep();
    void saveFaultBySystem_data();
    void saveFaultBySystem();
    void saveCrashBySystem_data();
    void saveCrashBySystem();
    void saveFaultOnShare_data();
    void saveFaultOnShare();
    void saveHardLinkedKilled_data();
    void saveHardLinkedKilled();
    void saveCrashOnCard();
    void saveOnFullDisk();
    void loadFaultAtStart_data();
    void loadFaultAtStart();
};

void TestFaults::renameFaultAtEachPair_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("failAt");
    QTest::addColumn<int>("err");
    QTest::addColumn<std::string>("shown");
    const struct {
        int err;
        const char* shown;
    } faults[] = {{EIO, "I/O error 1117."},
                  {EACCES, "File access denied."},
                  {ENOSPC, "I/O error 112."},
                  {EBUSY, "I/O error 32."}};
    const int k = static_cast<int>(batchFiles.size());
    for (int way = 0; way < wayCount; ++way)
        for (int failAt = 0; failAt < k; ++failAt) {
            const auto& fault = faults[static_cast<size_t>(way + failAt) % std::size(faults)];
            QTest::addRow("%s fails at pair %d of %d", wayName(way), failAt + 1, k)
                << way << failAt << fault.err << std::string(fault.shown);
        }
}

// A batch of k renames whose system call fails at pair 1, 2, ..., k in turn.
void TestFaults::renameFaultAtEachPair() {
    QFETCH(int, way);
    QFETCH(int, failAt);
    QFETCH(int, err);
    QFETCH(std::string, shown);
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    WorkFolder folder(fx, batchFiles);
    QVERIFY(folder.ready());
    QVERIFY(fx.open());
    auto& f = fx.form();
    const Names olds = fx.items();
    QCOMPARE(olds.size(), batchFiles.size());
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    const Names news = f.Memo1->lines();
    QCOMPARE(news.size(), olds.size());
    QVERIFY(fx.errors.empty());

    FakeMover mover = faultyMover(way, failAt, err);
    {
        ScopedFake<FileMover> installed(mover);
        QTest::mouseClick(f.Button2, Qt::LeftButton);
    }
    QCOMPARE(fx.errors, Names{shown});
    // In list order up to the failing pair, and nothing after it.
    Names tried;
    for (size_t k = 0; k <= static_cast<size_t>(failAt); ++k)
        tried.push_back(olds[k] + ">" + news[k]);
    QCOMPARE(mover.pairs, tried);
    // Not read again: the list still shows the old names, also of the files
    // already renamed.
    QCOMPARE(fx.items(), olds);
    QCOMPARE(shownLines(f), olds);
    QCOMPARE(f.Memo1->lines(), news);

    std::vector<std::pair<std::string, std::string>> expected;
    for (size_t k = 0; k < olds.size(); ++k)
        expected.emplace_back(int(k) < failAt ? news[k] : olds[k], contentOf(olds[k]));
    QCOMPARE(folder.all(), expectedTree(expected));

    // Pressed again with the fault gone: the batch starts at entry 0 again.
    // After a failure at the first pair nothing had moved, so it goes
    // through and the list is read again; after a later one the first file
    // is gone under its old name.
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    if (failAt == 0) {
        QCOMPARE(fx.errors.size(), size_t(1));
        QCOMPARE(folder.all(), expectedTree(renamedAll(olds, news)));
        Names listed = fx.items(), wanted = news;
        std::sort(listed.begin(), listed.end());
        std::sort(wanted.begin(), wanted.end());
        QCOMPARE(listed, wanted);
    } else {
        QCOMPARE(fx.errors, (Names{shown, "File not found."}));
        QCOMPARE(fx.items(), olds);
        QCOMPARE(folder.all(), expectedTree(expected));
    }
}

// The renames are made, then the refresh cannot enter the working folder:
// the renames stay made, the error shows, the list keeps its names.
void TestFaults::renameRefreshRefused() {
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    WorkFolder folder(fx, {batchFiles[0], batchFiles[1]});
    QVERIFY(folder.ready());
    QVERIFY(fx.open());
    auto& f = fx.form();
    const Names olds = fx.items();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    const Names news = f.Memo1->lines();
    FakeDirectory refusing;
    refusing.changeError = EACCES;
    ScopedFake<quill::platform::DirectorySystem> installed(refusing);
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QCOMPARE(fx.errors, Names{"File access denied."});
    QCOMPARE(fx.items(), olds);
    QCOMPARE(shownLines(f), olds);
    QCOMPARE(folder.all(), expectedTree(renamedAll(olds, news)));
}

void TestFaults::renameFaultBySystem_data() {
    QTest::addColumn<int>("failAt");
    for (int k = 0; k < 3; ++k)
        QTest::addRow("fails at pair %d of 3", k + 1) << k;
}

// The kernel itself refuses the N-th renameat2 of the batch (strace injects
// EIO into it); the program runs as it does for the user.
void TestFaults::renameFaultBySystem() {
    QFETCH(int, failAt);
    if (const QString why = straceMissing(); !why.isEmpty()) QSKIP(qPrintable(why));
    StraceSetUp setUp(threeFiles);
    QVERIFY(setUp.ready());
    WorkFolder& folder = setUp.folder();
    const auto& files = threeFiles;
    const QString injection = QString("inject=renameat2:error=EIO:when=%1").arg(failAt + 1);
    const ChildRun run = runUnderStrace(folder.work(), "rename", injection);
    QCOMPARE(run.exitCode, 0);
    const Names news = {"k01_1.jpg", "k02_2.jpg", "k03_3.jpg"};
    Names out = {"error: I/O error 1117."};
    for (const auto& [name, bytes] : files)
        out.push_back("item: " + name);
    QCOMPARE(run.lines, out);
    std::vector<std::pair<std::string, std::string>> expected;
    for (size_t k = 0; k < 3; ++k)
        expected.emplace_back(k < static_cast<size_t>(failAt) ? news[k] : files[k].first,
                              files[k].second);
    QCOMPARE(folder.all(), expectedTree(expected));
}

void TestFaults::renameKilledThenUndone_data() {
    QTest::addColumn<int>("moved");
    QTest::newRow("killed after 1 move") << 1;
    QTest::newRow("killed after 2 moves") << 2;
}

// Killed mid-batch (SIGKILL as it makes its next move), the program started
// again takes back exactly the files that moved, through the window.
void TestFaults::renameKilledThenUndone() {
    QFETCH(int, moved);
    if (const QString why = straceMissing(); !why.isEmpty()) QSKIP(qPrintable(why));
    StraceSetUp setUp(threeFiles);
    QVERIFY(setUp.ready());
    WindowFixture& fx = setUp.fx;
    WorkFolder& folder = setUp.folder();
    const auto& files = threeFiles;
    const QString injection = QString("inject=renameat2:signal=KILL:when=%1").arg(moved + 1);
    QCOMPARE(runUnderStrace(folder.work(), "rename", injection, true).exitCode, -1);
    const Names news = {"k01_1.jpg", "k02_2.jpg", "k03_3.jpg"};
    std::vector<std::pair<std::string, std::string>> left;
    for (size_t k = 0; k < 3; ++k)
        left.emplace_back(k < static_cast<size_t>(moved) ? news[k] : files[k].first,
                          files[k].second);
    QCOMPARE(folder.all(), expectedTree(left));

    QVERIFY(fx.open());
    auto& f = fx.form();
    QVERIFY(f.UndoAction->isEnabled());
    QString question;
    QTimer::singleShot(50, [&question] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            question = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    f.FileListBox1->setFocus();
    QTest::keyClick(f.FileListBox1, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY2(question.startsWith(QString("Отменить переименование %1 файл").arg(moved)),
             qPrintable(question));
    QVERIFY(fx.errors.empty());
    QCOMPARE(folder.all(), expectedTree(files));
    QCOMPARE(fx.items(), (Names{"a_1_1.jpg", "b_2_2.jpg", "c_3_3.jpg"}));
}

void TestFaults::saveFaultAtEachStep_data() {
    QTest::addColumn<std::string>("target");
    QTest::addColumn<std::string>("step");
    QTest::addColumn<int>("err");
    QTest::addColumn<std::string>("reason"); // the system's text in a create error
    const struct {
        const char* step;
        int err;
        const char* reason;
    } steps[] = {
        {"create", ENOSPC, "No space left on device"},
        {"write", ENOSPC, nullptr},
        {"sync", EIO, nullptr},
        {"name", EIO, "Input/output error"},
        {"close", EIO, nullptr},
        {"rename", EACCES, "Permission denied"},
    };
    for (const char* target : {"memo2.txt", "memo3.txt"})
        for (const auto& s : steps)
            QTest::addRow("%s: %s fails", target, s.step)
                << std::string(target) << std::string(s.step) << s.err
                << std::string(s.reason ? s.reason : "");
    // One sync of the folder makes both renames last.
    QTest::newRow("both: directory sync fails")
        << std::string("both") << std::string("folder sync") << EIO << std::string();
}

// The save pressed through Button3 with one step of one file's save failing.
void TestFaults::saveFaultAtEachStep() {
    QFETCH(std::string, target);
    QFETCH(std::string, step);
    QFETCH(int, err);
    QFETCH(std::string, reason);
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    WorkFolder folder(fx, {batchFiles[0]});
    QVERIFY(folder.ready());
    QVERIFY(fx.open());
    auto& f = fx.form();
    for (quill::app::TMemo* memo : {f.Memo2, f.Memo3}) {
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, "typed");
    }
    const std::string newFind = WorkFolder::oldFind + "typed";
    const std::string newPut = WorkFolder::oldPut + "typed";
    QCOMPARE(f.Memo2->wholeText(), newFind);
    QCOMPARE(f.Memo3->wholeText(), newPut);

    BoxCloser boxes(true);
    FaultyOps ops(step, err, target);
    // Small pieces, the second of which fails: part of the text is out.
    ops.goodWrites = 1;
    ops.maxWrite = 4;
    {
        ScopedFake<FileOps> installed(ops);
        QTest::mouseClick(f.Button3, Qt::LeftButton);
    }
    QVERIFY(ops.struck);
    const std::string message = reason.empty() ? "Stream write error."
                                               : "Cannot create file \"" + currentDir() + "/" +
                                                     target + "\". " + reason + ".";
    QCOMPARE(fx.errors, Names{message});
    QCOMPARE(boxes.texts, Names{});
    QCOMPARE(hiddenEntries(), Names{});
    // Both new files are complete before either is renamed: a failure up to
    // the rename of memo2.txt leaves both old files. Only a failed rename of
    // memo3.txt leaves memo2.txt new, and a failed sync after both renames
    // both new.
    const bool findNew = step == "folder sync" || (step == "rename" && target == "memo3.txt");
    const bool putNew = step == "folder sync";
    QCOMPARE(folder.all(), expectedTree({batchFiles[0]}, findNew ? newFind : WorkFolder::oldFind,
                                        putNew ? newPut : WorkFolder::oldPut));
    // The boxes keep what the user typed.
    QCOMPARE(f.Memo2->wholeText(), newFind);
    QCOMPARE(f.Memo3->wholeText(), newPut);

    // Once the fault is gone the same press saves both and confirms.
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QCOMPARE(fx.errors.size(), size_t(1));
    QCOMPARE(boxes.texts, Names{"Выполнено"});
    QCOMPARE(folder.all(), expectedTree({batchFiles[0]}, newFind, newPut));
    QCOMPARE(hiddenEntries(), Names{});
}

void TestFaults::saveFaultBySystem_data() {
    QTest::addColumn<QString>("injection");
    QTest::addColumn<std::string>("shown");
    QTest::addColumn<bool>("findSaved");
    QTest::addColumn<bool>("putSaved");
    const std::string writeError = "error: Stream write error.";
    // The fsyncs in order: memo2's new file, memo3's, the folder after both
    // renames.
    QTest::newRow("memo2.txt fsync")
        << "inject=fsync:error=EIO:when=1" << writeError << false << false;
    QTest::newRow("memo3.txt fsync")
        << "inject=fsync:error=EIO:when=2" << writeError << false << false;
    QTest::newRow("directory sync")
        << "inject=fsync:error=EIO:when=3" << writeError << true << true;
    QTest::newRow("memo2.txt rename")
        << "inject=rename,renameat,renameat2:error=EROFS:when=1"
        << std::string("error: Cannot create file \"{}/memo2.txt\". Read-only file system.")
        << false << false;
    QTest::newRow("memo3.txt rename")
        << "inject=rename,renameat,renameat2:error=EROFS:when=2"
        << std::string("error: Cannot create file \"{}/memo3.txt\". Read-only file system.") << true
        << false;
}

// The kernel refuses one step of the save (strace injects the error).
void TestFaults::saveFaultBySystem() {
    QFETCH(QString, injection);
    QFETCH(std::string, shown);
    QFETCH(bool, findSaved);
    QFETCH(bool, putSaved);
    if (const QString why = straceMissing(); !why.isEmpty()) QSKIP(qPrintable(why));
    StraceSetUp setUp({batchFiles[0]});
    QVERIFY(setUp.ready());
    WorkFolder& folder = setUp.folder();
    const ChildRun run = runUnderStrace(folder.work(), "save", injection);
    QCOMPARE(run.exitCode, 0);
    if (const size_t at = shown.find("{}"); at != std::string::npos)
        shown.replace(at, 2, folder.work());
    QCOMPARE(run.lines, (Names{shown, "item: " + batchFiles[0].first}));
    const std::string find = findSaved ? WorkFolder::oldFind + "new find\r\n" : WorkFolder::oldFind;
    const std::string put = putSaved ? WorkFolder::oldPut + "new put\r\n" : WorkFolder::oldPut;
    QCOMPARE(folder.all(), expectedTree({batchFiles[0]}, find, put));
}

void TestFaults::saveCrashBySystem_data() {
    QTest::addColumn<QString>("injection");
    QTest::addColumn<bool>("findSaved");
    QTest::addColumn<bool>("putSaved");
    QTest::addColumn<int>("leftBehind"); // hidden temporaries after the crash
    // The new files have no name while they are written; both are named only
    // when both are on disk, and renamed right after.
    QTest::newRow("syncing memo2.txt") << "inject=fsync:signal=KILL:when=1" << false << false << 0;
    QTest::newRow("syncing memo3.txt") << "inject=fsync:signal=KILL:when=2" << false << false << 0;
    QTest::newRow("naming memo3.txt") << "inject=linkat:signal=KILL:when=2" << false << false << 1;
    QTest::newRow("renaming memo2.txt")
        << "inject=rename,renameat,renameat2:signal=KILL:when=1" << false << false << 2;
    QTest::newRow("renaming memo3.txt")
        << "inject=rename,renameat,renameat2:signal=KILL:when=2" << true << false << 1;
    QTest::newRow("syncing the folder") << "inject=fsync:signal=KILL:when=3" << true << true << 0;
}

// The program is killed at a step of the save (strace sends SIGKILL as the
// call is made). Either both files are old, or only the last rename is
// missing; no other content is lost or made. The next save removes the
// temporaries the crash left.
void TestFaults::saveCrashBySystem() {
    QFETCH(QString, injection);
    QFETCH(bool, findSaved);
    QFETCH(bool, putSaved);
    QFETCH(int, leftBehind);
    if (const QString why = straceMissing(); !why.isEmpty()) QSKIP(qPrintable(why));
    StraceSetUp setUp({batchFiles[0]});
    QVERIFY(setUp.ready());
    WorkFolder& folder = setUp.folder();
    const ChildRun run = runUnderStrace(folder.work(), "save", injection, true);
    QCOMPARE(run.exitCode, -1);
    const std::string find = findSaved ? WorkFolder::oldFind + "new find\r\n" : WorkFolder::oldFind;
    const std::string put = putSaved ? WorkFolder::oldPut + "new put\r\n" : WorkFolder::oldPut;
    Names tree = folder.all();
    const Names hidden = hiddenEntries();
    QCOMPARE(static_cast<int>(hidden.size()), leftBehind);
    for (const std::string& name : hidden) {
        QVERIFY2(name.starts_with(".memo2.txt.") || name.starts_with(".memo3.txt."), name.c_str());
        std::erase_if(
            tree, [&](const std::string& line) { return line.starts_with("work/" + name + "="); });
    }
    QCOMPARE(tree, expectedTree({batchFiles[0]}, find, put));

    // Started again: the save goes through and nothing hidden is left.
    WindowFixture& fx = setUp.fx;
    QVERIFY(fx.open());
    auto& f = fx.form();
    f.Memo2->setWholeText("again\r\n");
    BoxCloser boxes(true);
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QCOMPARE(boxes.texts, Names{"Выполнено"});
    QCOMPARE(hiddenEntries(), Names{});
    QCOMPARE(folder.all(), expectedTree({batchFiles[0]}, "again\r\n", f.Memo3->wholeText()));
}

void TestFaults::saveFaultOnShare_data() {
    QTest::addColumn<std::string>("kind"); // of the passthrough's operations
    QTest::addColumn<int>("mode");
    QTest::addColumn<std::string>("target");
    QTest::addColumn<int>("err");
    QTest::addColumn<bool>("leftover");     // .memo2.txt.Ab12Cd from an earlier try
    QTest::addColumn<std::string>("shown"); // "create", "write" or none
    QTest::addColumn<bool>("findNew");
    QTest::addColumn<bool>("putNew");
    QTest::addColumn<int>("hidden"); // temporaries left
    // The errors of a share that went away, in turn.
    const int errs[] = {EIO, ENOTCONN, ETIMEDOUT};
    int turn = 0;
    const struct {
        const char* kind;
        const char* shown;
    } steps[] = {{"lstat", "create"}, {"create", "create"}, {"write", "write"},
                 {"fsync", "write"},  {"close", "write"},   {"rename", "create"}};
    for (const std::string target : {"memo2.txt", "memo3.txt"})
        for (const auto& step : steps)
            for (const int mode : {int(FuseMount::Before), int(FuseMount::After)}) {
                // memo2.txt is renamed first; a rename done before its error
                // leaves its file new.
                const bool renamed = std::string(step.kind) == "rename";
                const bool second = target == "memo3.txt";
                const bool after = mode == FuseMount::After;
                QTest::addRow("%s: %s fails %s", target.c_str(), step.kind,
                              after ? "after doing it" : "before")
                    << std::string(step.kind) << mode << target << errs[turn++ % 3] << false
                    << std::string(step.shown) << (renamed && (second || after))
                    << (renamed && second && after) << 0;
            }
    for (const int mode : {int(FuseMount::Before), int(FuseMount::After)}) {
        const bool after = mode == FuseMount::After;
        QTest::addRow("folder sync fails %s", after ? "after doing it" : "before")
            << std::string("fsyncdir") << mode << std::string() << EIO << false
            << std::string("write") << true << true << 0;
        // The folder is opened for the lock a save holds on it while it runs
        // and for the reading of leftovers (without them, leftovers merely
        // stay), and for the sync, which must not be skipped silently.
        QTest::addRow("folder lock's open fails %s", after ? "after doing it" : "before")
            << std::string("opendir") << mode << std::string("1") << ETIMEDOUT << true
            << std::string() << true << true << 1;
        QTest::addRow("leftovers' reading fails %s", after ? "after doing it" : "before")
            << std::string("opendir") << mode << std::string("2") << EIO << true << std::string()
            << true << true << 1;
        QTest::addRow("folder sync's open fails %s", after ? "after doing it" : "before")
            << std::string("opendir") << mode << std::string("3") << ENOTCONN << false
            << std::string("write") << true << true << 0;
        // A leftover that cannot be looked at or removed stays for the next
        // save; this one goes through.
        QTest::addRow("leftover: look fails %s", after ? "after doing it" : "before")
            << std::string("lstat") << mode << std::string(".memo2.txt.Ab12Cd") << EIO << true
            << std::string() << true << true << 1;
        QTest::addRow("leftover: removal fails %s", after ? "after doing it" : "before")
            << std::string("unlink") << mode << std::string(".memo2.txt.Ab12Cd") << ENOTCONN << true
            << std::string() << true << true << (after ? 0 : 1);
    }
}

// The save pressed through Button3 on a share (the passthrough file system)
// whose operation fails before or after it is done, at each file: each file
// is its old text or its new one, the files after the fault are old, the
// error is shown and not the confirmation, and no temporary stays. Pressed
// again without the fault, the save writes both and leaves nothing hidden.
void TestFaults::saveFaultOnShare() {
    QFETCH(std::string, kind);
    QFETCH(int, mode);
    QFETCH(std::string, target);
    QFETCH(int, err);
    QFETCH(bool, leftover);
    QFETCH(std::string, shown);
    QFETCH(bool, findNew);
    QFETCH(bool, putNew);
    QFETCH(int, hidden);
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    const std::string root = QFile::encodeName(fx.path()).toStdString();
    QVERIFY(enterFolder(share.path()));
    const quill::testing::FolderBack back(root, [&] { fx.close(); });
    const std::string source = share.source() + "/";
    QVERIFY(writeFile(source + "memo2.txt", WorkFolder::oldFind));
    QVERIFY(writeFile(source + "memo3.txt", WorkFolder::oldPut));
    if (leftover) QVERIFY(writeFile(source + ".memo2.txt.Ab12Cd", "left by an earlier try"));
    QVERIFY(fx.open());
    auto& f = fx.form();
    f.Memo2->add("new find");
    f.Memo3->add("new put");
    const std::string newFind = WorkFolder::oldFind + "new find\r\n";
    const std::string newPut = WorkFolder::oldPut + "new put\r\n";

    // lstat and rename find the file by its own name, the other steps its
    // temporary (".memo2.txt.XXXXXX"), and the folder sync the folder.
    const std::string part = kind == "lstat" || kind == "rename" || target.starts_with('.') ? target
                             : target.empty() ? std::string()
                                              : "." + target + ".";
    // A look that fails once may be retried by the kernel itself (a dentry
    // found invalid is looked up again), so every look of the file fails.
    // The folder's opens are told apart by their order ("1", "2").
    if (kind == "opendir")
        share.fail(kind, std::stol(target), FuseMount::Mode(mode), err);
    else
        share.fail(kind, kind == "lstat" ? 0 : 1, FuseMount::Mode(mode), err, part);
    BoxCloser boxes(true);
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    share.clearFaults();
    const std::string reason = quill::platform::systemErrorText(err);
    const Names errors =
        shown == "create"
            ? Names{"Cannot create file \"" + share.path() + "/" + target + "\". " + reason + "."}
        : shown == "write" ? Names{"Stream write error."}
                           : Names{};
    QCOMPARE(fx.errors, errors);
    QCOMPARE(boxes.texts, shown.empty() ? Names{"Выполнено"} : Names{});
    QCOMPARE(quill::testing::readAll(source + "memo2.txt"),
             findNew ? newFind : WorkFolder::oldFind);
    QCOMPARE(quill::testing::readAll(source + "memo3.txt"), putNew ? newPut : WorkFolder::oldPut);
    QCOMPARE(static_cast<int>(hiddenEntries(share.source()).size()), hidden);

    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QCOMPARE(fx.errors, errors);
    QCOMPARE(boxes.texts.back(), std::string("Выполнено"));
    QCOMPARE(quill::testing::readAll(source + "memo2.txt"), newFind);
    QCOMPARE(quill::testing::readAll(source + "memo3.txt"), newPut);
    QCOMPARE(hiddenEntries(share.source()), Names{});
}

void TestFaults::saveHardLinkedKilled_data() {
    QTest::addColumn<Names>("linked");
    QTest::addColumn<QString>("injection");
    const struct {
        const char* name;
        const char* injection;
    } kills[] = {{"syncing", "inject=fsync:signal=KILL:when=1"},
                 {"naming", "inject=linkat:signal=KILL:when=1"},
                 {"renaming", "inject=rename,renameat,renameat2:signal=KILL:when=1"}};
    const Names both = {"memo2.txt", "memo3.txt"};
    for (const Names& linked : {Names{"memo2.txt"}, Names{"memo3.txt"}, both})
        for (const auto& kill : kills)
            QTest::addRow("%s linked, killed %s", linked.size() == 2 ? "both" : linked[0].c_str(),
                          kill.name)
                << linked << QString(kill.injection);
}

// Template files with a second name in another folder, saved by a child that
// is killed at the first sync, naming or rename of the save: the save refuses
// the linked file before it writes anything, so no step it could be killed at
// is reached; the error is shown, and every name keeps its old text and its
// link.
void TestFaults::saveHardLinkedKilled() {
    QFETCH(Names, linked);
    QFETCH(QString, injection);
    if (const QString why = straceMissing(); !why.isEmpty()) QSKIP(qPrintable(why));
    StraceSetUp setUp({batchFiles[0]});
    QVERIFY(setUp.ready());
    WorkFolder& folder = setUp.folder();
    QVERIFY(makeFolder(folder.root() + "/shared"));
    for (const std::string& name : linked)
        QVERIFY(quill::testing::makeHardLink(name, folder.root() + "/shared/" + name));
    const ChildRun run = runUnderStrace(folder.work(), "save", injection, true);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines, (Names{"error: Cannot create file \"" + folder.work() + "/" + linked[0] +
                                   "\". Too many links.",
                               "item: " + batchFiles[0].first}));
    QCOMPARE(quill::testing::readAll("memo2.txt"), WorkFolder::oldFind);
    QCOMPARE(quill::testing::readAll("memo3.txt"), WorkFolder::oldPut);
    for (const std::string& name : linked) {
        const std::string other = folder.root() + "/shared/" + name;
        QVERIFY(quill::testing::sameFile(name, other));
        QCOMPARE(quill::testing::linkCount(name), 2);
    }
    QCOMPARE(hiddenEntries(), Names{});
}

// On FAT the new files have names from the start: killed while syncing
// memo3.txt's, the save leaves both old files and both temporaries, which the
// next save removes.
void TestFaults::saveCrashOnCard() {
    if (const QString why = straceMissing(); !why.isEmpty()) QSKIP(qPrintable(why));
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    const std::string root = QFile::encodeName(fx.path()).toStdString();
    quill::testing::FatImage card("vfat", root + "/card");
    if (!card.missing().isEmpty()) QSKIP(qPrintable(card.missing()));
    QVERIFY(enterFolder("card"));
    const quill::testing::FolderBack back(root, [&] { fx.close(); });
    WindowFixture::touch("a_1_1.jpg", "bytes of a");
    WindowFixture::touch("memo2.txt", WorkFolder::oldFind);
    WindowFixture::touch("memo3.txt", WorkFolder::oldPut);
    runUnderStrace(root + "/card", "save", "inject=fsync:signal=KILL:when=2", true);
    const Names hidden = hiddenEntries();
    QCOMPARE(hidden.size(), size_t(2));
    QVERIFY(hidden[0].starts_with(".memo2.txt.") && hidden[1].starts_with(".memo3.txt."));
    QCOMPARE(quill::testing::readAll("memo2.txt"), WorkFolder::oldFind);
    QCOMPARE(quill::testing::readAll("memo3.txt"), WorkFolder::oldPut);

    QVERIFY(fx.open());
    auto& f = fx.form();
    f.Memo2->setWholeText("again\r\n");
    BoxCloser boxes(true);
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QCOMPARE(boxes.texts, Names{"Выполнено"});
    QCOMPARE(hiddenEntries(), Names{});
    QCOMPARE(snapshot(), (Names{"a_1_1.jpg=bytes of a", "memo2.txt=again\r\n",
                                "memo3.txt=" + WorkFolder::oldPut}));
}

// A real full disk: the working folder is a small file system that the new
// memo2.txt does not fit on. (A write fault cannot be injected by strace
// alone: the event loop writes too.)
void TestFaults::saveOnFullDisk() {
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    const std::string root = QFile::encodeName(fx.path()).toStdString();
    QVERIFY(makeFolder("work"));
    if (!mountFileSystem("tmpfs", "work", "tmpfs", "size=128k"))
        QSKIP("cannot mount a small file system here (only root may mount)");
    struct Unmount {
        std::string root;
        ~Unmount() {
            enterFolder(root);
            unmountLazily(root + "/work");
        }
    } unmount{root};
    QVERIFY(enterFolder("work"));
    WindowFixture::touch("a_1_1.jpg", "bytes of a");
    WindowFixture::touch("memo2.txt", WorkFolder::oldFind);
    WindowFixture::touch("memo3.txt", WorkFolder::oldPut);
    QVERIFY(fx.open());
    auto& f = fx.form();
    // 512 KiB in lines of 128 bytes, four times what the file system holds.
    std::string big;
    for (int k = 0; k < 4096; ++k)
        big += std::string(126, 'x') + "\r\n";
    f.Memo2->setWholeText(big);
    f.Memo2->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.Memo2, "typed");
    BoxCloser boxes(true);
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QCOMPARE(fx.errors, Names{"Stream write error."});
    QCOMPARE(boxes.texts, Names{});
    QCOMPARE(hiddenEntries(), Names{});
    QCOMPARE(snapshot(), (Names{"a_1_1.jpg=bytes of a", "memo2.txt=" + WorkFolder::oldFind,
                                "memo3.txt=" + WorkFolder::oldPut}));
    QCOMPARE(f.Memo2->wholeText(), big + "typed");
}

void TestFaults::loadFaultAtStart_data() {
    QTest::addColumn<std::string>("failing");
    QTest::newRow("memo2.txt") << std::string("memo2.txt");
    QTest::newRow("memo3.txt") << std::string("memo3.txt");
}

// A template file that opens but cannot be read: one error, its list at the
// defaults, the other list loaded all the same, the window opens with its
// files listed. A save then leaves the unread file as it is until its box is
// edited: the defaults never replace a text nobody has seen.
void TestFaults::loadFaultAtStart() {
    QFETCH(std::string, failing);
    WindowFixture fx({.show = false, .templates = false});
    QVERIFY(fx.ready());
    WorkFolder folder(fx, {batchFiles[0]});
    QVERIFY(folder.ready());
    FaultyOps ops("read", EIO, failing);
    {
        ScopedFake<FileOps> installed(ops);
        QVERIFY(fx.open());
    }
    QCOMPARE(fx.errors, Names{"Cannot open file \"" + currentDir() + "/" + failing +
                              "\". Input/output error."});
    auto& f = fx.form();
    const bool findFailed = failing == "memo2.txt";
    QCOMPARE(f.Memo2->lines(),
             (findFailed ? Names{"ucheta", "zaveritel"} : Names{"old find", "line"}));
    QCOMPARE(f.Memo3->lines(),
             (findFailed ? Names{"old put"} : Names{"list_ucheta", "list_zaveritel"}));
    QCOMPARE(fx.items(), Names{batchFiles[0].first});
    QVERIFY(f.isVisible());
    QCOMPARE(folder.all(), expectedTree({batchFiles[0]}));

    // The other box edited, the save: only the other file is written.
    quill::app::TMemo* loaded = findFailed ? f.Memo3 : f.Memo2;
    quill::app::TMemo* unread = findFailed ? f.Memo2 : f.Memo3;
    loaded->setFocus();
    loaded->moveCursor(QTextCursor::End);
    QTest::keyClicks(loaded, "typed");
    BoxCloser boxes(true);
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QCOMPARE(fx.errors.size(), size_t(1));
    QCOMPARE(boxes.texts, Names{"Выполнено"});
    const std::string edited = loaded->wholeText();
    QCOMPARE(folder.all(), expectedTree({batchFiles[0]}, findFailed ? WorkFolder::oldFind : edited,
                                        findFailed ? edited : WorkFolder::oldPut));

    // Once the unread file's box is edited, its text is what the file holds.
    unread->setFocus();
    unread->moveCursor(QTextCursor::End);
    QTest::keyClicks(unread, "mine");
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    QCOMPARE(fx.errors.size(), size_t(1));
    QCOMPARE(boxes.texts, (Names{"Выполнено", "Выполнено"}));
    QCOMPARE(folder.all(),
             expectedTree({batchFiles[0]}, f.Memo2->wholeText(), f.Memo3->wholeText()));
    QCOMPARE(unread->wholeText(),
             (findFailed ? std::string("ucheta\r\nzaveritel\r\nmine")
                         : std::string("list_ucheta\r\nlist_zaveritel\r\nmine")));
    QCOMPARE(hiddenEntries(), Names{});
}

int main(int argc, char** argv) {
    quill::app::TApplication app(argc, argv);
    if (const char* command = std::getenv("QUILL_FAULTS_CHILD")) return runChild(command);
    TestFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
