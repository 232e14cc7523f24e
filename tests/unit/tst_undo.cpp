// The undo of a batch. A batch ends whole, stopped by a refusal, or
// killed (SIGKILL, in a child under strace) after k moves; by the time it is
// taken back the folder may be as the batch left it, or an old name taken, a
// new name removed, a new name holding another file. Whatever the case, the
// undo moves only the batch's own files, each back to its old name, stops at
// the first pair it cannot take back, and every content is there exactly once.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>

#include "naming/batch_plan.h"
#include "naming/journal.h"
#include "naming/rename.h"
#include "naming/undo.h"
#include "naming/undo_keeper.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/progress.h"
#include "platform/state_files.h"
#include "tests/support/disk.h"
#include "tests/support/fat_image.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/power_cut_disk.h"
#include "tests/support/share_faults.h"
#include "tests/support/smb_share.h"
#include "tests/support/test_support.h"

using quill::EInOutError;
using quill::naming::Batch;
using quill::naming::DecodeJournal;
using quill::naming::EncodeJournal;
using quill::naming::JournalName;
using quill::naming::RenameFiles;
using quill::naming::UndoKeeper;
using quill::testing::enterFolder;
using quill::testing::entries;
using quill::testing::FolderBack;
using quill::testing::makeFolder;
using quill::testing::makeHardLink;
using quill::testing::makeNewFile;
using quill::testing::makeSymlink;
using quill::testing::readAll;
using quill::testing::removeEntry;
using quill::testing::setModifiedAgo;
using quill::testing::startUnderStrace;
using quill::testing::straceMissing;
using quill::testing::writeFile;

namespace {

using Names = std::vector<std::string>;
using Folder = std::map<std::string, std::string>; // name -> content

Names lines(const Folder& folder) {
    Names out;
    for (const auto& [name, content] : folder)
        out.push_back(name + "=" + content);
    return out;
}

bool make(const Folder& folder) {
    return std::all_of(folder.begin(), folder.end(),
                       [](const auto& entry) { return makeNewFile(entry.first, entry.second); });
}

// Runs a batch as the rename command does; the code it stopped with, 0 when
// it went through.
int renameBatch(UndoKeeper& keeper, const Names& olds, const Names& news) {
    const quill::naming::BatchOutcome outcome = keeper.renameBatch(olds, news);
    try {
        if (outcome.failure) std::rethrow_exception(outcome.failure);
    } catch (const EInOutError& e) {
        return e.code();
    }
    return 0;
}

int undoCode(UndoKeeper& keeper) {
    try {
        keeper.undo();
        return 0;
    } catch (const EInOutError& e) {
        return e.code();
    }
}

std::string joined(const Names& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : "/") + n;
    return out;
}

Names split(const QByteArray& text) {
    Names out;
    for (const QByteArray& part : text.split('/'))
        out.push_back(part.toStdString());
    return out;
}

// The child side, in its current folder: a batch as the rename command runs
// it, the names from the environment, or the undo of the folder's last batch
// after a start.
int runChild() {
    UndoKeeper keeper(quill::platform::currentDirectory());
    if (qgetenv("QUILL_UNDO_CHILD") == "undo") {
        keeper.load();
        try {
            keeper.undo();
        } catch (const quill::Exception&) {
            return 1;
        }
        return 0;
    }
    renameBatch(keeper, split(qgetenv("QUILL_UNDO_OLD")), split(qgetenv("QUILL_UNDO_NEW")));
    return 0;
}

// The message an undo stops with, empty when it goes through.
std::string undoMessage(UndoKeeper& keeper) {
    try {
        keeper.undo();
        return {};
    } catch (const quill::Exception& e) {
        return e.what();
    }
}

// Runs the batch in a child that strace kills as it makes its call number
// `killedAt` of `call` (the call is not made); false when it was not killed.
// With `undo`, the child undoes the folder's last batch instead. With `path`,
// only the calls on that file count.
bool renameKilled(const Names& olds, const Names& news, int killedAt,
                  const QString& call = "renameat2", bool undo = false, const QString& path = {}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILL_UNDO_CHILD", undo ? "undo" : "1");
    env.insert("QUILL_UNDO_OLD", QString::fromStdString(joined(olds)));
    env.insert("QUILL_UNDO_NEW", QString::fromStdString(joined(news)));
    startUnderStrace(child, QString("inject=%1:signal=KILL:when=%2").arg(call).arg(killedAt), env,
                     path);
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return false;
    }
    // strace passes the child's death on as its own.
    return child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0;
}

using enum quill::testing::ShareWay;
using quill::testing::shareWayNames;

// Empty when the folder holds what an undo stopped anywhere may leave: last
// pair first, each pair back, then at most one pair in any state (under both
// names only with the error shown), then the rest as the batch left them;
// nothing else. Else what is wrong.
std::string undoOutcome(Folder left, const Names& olds, const Names& news, const Names& contents,
                        const std::string& error) {
    enum State { back, renamed, both };
    std::vector<State> state;
    for (size_t i = olds.size(); i-- > 0;) {
        const auto o = left.find(olds[i]), n = left.find(news[i]);
        const bool atOld = o != left.end() && o->second == contents[i];
        const bool atNew = n != left.end() && n->second == contents[i];
        if (!atOld && !atNew) return "lost: " + contents[i];
        if (atOld && atNew && error.empty()) return "two names without an error: " + contents[i];
        state.push_back(atOld && atNew ? both : atOld ? back : renamed);
        if (atOld) left.erase(o);
        if (atNew) left.erase(n);
    }
    if (!left.empty()) return "left behind: " + left.begin()->first;
    size_t k = 0;
    while (k < state.size() && state[k] == back)
        ++k;
    if (k < state.size() && error.empty()) return "stopped silently";
    for (size_t i = k + 1; i < state.size(); ++i)
        if (state[i] != renamed) return "a pair touched after the fault";
    return {};
}

// Where a test renames: a local folder, the passthrough (as it is, or
// numbering each file by the name it is looked up by, as sshfs does, or
// telling no times), a Samba share through smbnetfs, an ext4 disk without
// birth times. `folder` is where the program runs, `served` the same folder
// seen from underneath, where the test sets up and looks.
class Place {
public:
    Place(const QString& kind, const std::string& base) {
        if (kind == "local") {
            folder_ = served_ = base + "/scans";
            if (!makeFolder(folder_)) why_ = "cannot make the folder";
        } else if (kind.startsWith("passthrough")) {
            fuse_.emplace();
            why_ = fuse_->missing();
            if (kind.contains("by name")) fuse_->setInodesByName(true);
            if (kind.contains("no times")) fuse_->setNoTimes(true);
            if (kind.contains("cannot be opened"))
                fuse_->fail("open", 0, quill::testing::FuseMount::Before, EACCES);
            folder_ = fuse_->path();
            served_ = fuse_->source();
        } else if (kind == "smbnetfs") {
            smb_.emplace(base + "/smb");
            why_ = smb_->missing();
            folder_ = smb_->folder();
            served_ = smb_->served();
        } else {
            disk_.emplace("ext4", base + "/disk", 64, QStringList{"-I", "128"});
            why_ = disk_->missing();
            folder_ = served_ = base + "/disk/office/scans";
            if (why_.isEmpty() && !(makeFolder(base + "/disk/office") && makeFolder(folder_)))
                why_ = "cannot make the folder";
        }
    }
    const QString& missing() const { return why_; }
    const std::string& folder() const { return folder_; }
    const std::string& served() const { return served_; }

private:
    std::optional<quill::testing::FuseMount> fuse_;
    std::optional<quill::testing::SmbShare> smb_;
    std::optional<quill::testing::PowerCutDisk> disk_;
    std::string folder_, served_;
    QString why_;
};

Folder contentsOf(const std::string& dir) {
    Folder out;
    for (const auto& [name, shown] : quill::testing::folderEntries(dir))
        out[name] = shown.substr(0, 1) == "=" ? shown.substr(1) : shown;
    return out;
}

} // namespace

class TestUndo : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void afterEveryEnd_data();
    void afterEveryEnd();
    void chainsAndFilesListedTwice();
    void fileListedTwiceInLongBatch();
    void moveCutBetweenLinkAndUnlink();
    void batchThatMovedNothing();
    void journalUnwritable_data();
    void journalUnwritable();
    void journalFiles();
    void journalInPieces_data();
    void journalInPieces();
    void journalIgnored_data();
    void journalIgnored();
    void journalNamesStayInFolder();
    void oldJournalsRemoved();
    void onCard_data();
    void onCard();
    void undoStepFailsOnShare_data();
    void undoStepFailsOnShare();
    void undoOnSlowShareWaitsIdle();
    void lookCutShortOnShare();
    void journalSurvivesPowerCut();
    void undoKnowsItsFiles_data();
    void undoKnowsItsFiles();
    void killedUndoGoesOn_data();
    void killedUndoGoesOn();
    void damagedEndRecord_data();
    void damagedEndRecord();
    void folderMadeAnew();

private:
    std::string state() const { return QFile::encodeName(state_->path()).toStdString(); }
    std::string journal() const {
        return state() + "/quill-renamer/" + JournalName(quill::platform::currentDirectory());
    }

    std::optional<QTemporaryDir> work_, state_;
    QString home_;
};

// Each test renames in a fresh folder and keeps its state in another.
void TestUndo::init() {
    home_ = QDir::currentPath();
    work_.emplace();
    state_.emplace();
    QVERIFY(work_->isValid() && state_->isValid());
    QVERIFY(QDir::setCurrent(work_->path()));
    qputenv("XDG_STATE_HOME", state_->path().toLocal8Bit());
}

void TestUndo::cleanup() {
    QDir::setCurrent(home_);
    work_.reset();
    state_.reset();
    qunsetenv("XDG_STATE_HOME");
}

void TestUndo::afterEveryEnd_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("way"); // -1: a local folder; else the share's way of moving
    const struct {
        const char* end;
        int k;
    } ends[] = {{"whole", 0},  {"refused", 1}, {"refused", 4}, {"killed", 0},
                {"killed", 1}, {"killed", 3},  {"killed", 4}};
    for (int way = -1; way < caseOnly; ++way)
        for (const auto& e : ends)
            for (const char* change : {"untouched", "old name taken", "new name removed",
                                       "new name replaced", "unreached file removed"}) {
                // Nothing moved: nothing to change.
                if (std::string(e.end) == "killed" && e.k == 0 &&
                    std::string(change) != "untouched")
                    continue;
                // A file after the first the batch did not reach: the last one.
                // (Killed before it, a file gone from both names may have been
                // moved, and the undo stops there.)
                if (std::string(change) == "unreached file removed" &&
                    (std::string(e.end) == "whole" || way >= 0 ||
                     (std::string(e.end) == "killed" && e.k == 4)))
                    continue;
                // On the share, a few ends; killed only where each move is one renameat2.
                if (way >= 0 && (e.k == 1 || e.k == 0) && std::string(e.end) != "whole") continue;
                if (way > byNoReplace && std::string(e.end) == "killed") continue;
                const QString end = QString(e.end) + (std::string(e.end) == "whole" ? ""
                                                      : std::string(e.end) == "refused"
                                                          ? QString(" at pair %1").arg(e.k)
                                                          : QString(" after %1 moves").arg(e.k));
                const QString where =
                    way < 0 ? "" : QString(" (share: %1)").arg(shareWayNames[way]);
                QTest::newRow(qPrintable(end + ", " + change + where))
                    << QString(e.end) << e.k << change << way;
            }
}

void TestUndo::afterEveryEnd() {
    using quill::testing::FuseMount;
    QFETCH(QString, end);
    QFETCH(int, k);
    QFETCH(QString, change);
    QFETCH(int, way);
    // On the passthrough share, which refuses what makes its way of moving.
    std::optional<FuseMount> share;
    const FolderBack back(work_->path());
    if (way >= 0) {
        share.emplace();
        QUILL_REQUIRE_MOUNT(*share);
        share->refuseFor(way);
        QVERIFY(enterFolder(share->path()));
    }
    const Folder before = {{"a.jpg", "bytes of a"},
                           {"b.jpg", "bytes of b"},
                           {"c.jpg", "bytes of c"},
                           {"d.jpg", "bytes of d"},
                           {"e.jpg", "bytes of e"},
                           {"f.jpg", "bytes of f"},
                           {"other.jpg", "no file of the batch"}};
    QVERIFY(make(before));
    // A line left as it was and a change of letter case among them.
    const Names olds = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"};
    Names news = {"n1.jpg", "n2.jpg", "c.jpg", "D.jpg", "n5.jpg", "n6.jpg"};
    const std::vector<size_t> moving = {0, 1, 3, 4, 5};
    std::vector<size_t> moved;
    UndoKeeper keeper(quill::platform::currentDirectory());
    if (end == "killed") {
        if (const QString why = straceMissing(); !why.isEmpty()) SKIP_OR_FAIL(why);
        QVERIFY(renameKilled(olds, news, k + 1));
        moved.assign(moving.begin(), moving.begin() + k);
        // Started again.
        keeper.load();
    } else {
        if (end == "refused") news[static_cast<size_t>(k)] = "other.jpg";
        QCOMPARE(renameBatch(keeper, olds, news), end == "refused" ? 183 : 0);
        for (const size_t p : moving)
            if (end == "whole" || p < static_cast<size_t>(k)) moved.push_back(p);
    }
    Folder model = before;
    for (const size_t p : moved) {
        model[news[p]] = model[olds[p]];
        model.erase(olds[p]);
    }
    QCOMPARE(entries(), lines(model));
    QCOMPARE(keeper.files(), moved.size());
    QCOMPARE(keeper.canUndo(), !moved.empty());

    // The pair changed since: the second that moved, or the only one.
    int expectedCode = 0;
    size_t changed = 0;
    if (change == "unreached file removed") {
        // Not the batch's to take back: the others go back all the same.
        QVERIFY(removeEntry("f.jpg"));
        model.erase("f.jpg");
    } else if (change != "untouched") {
        changed = moved[moved.size() > 1 ? 1 : 0];
        const std::string& old = olds[changed];
        const std::string& now = news[changed];
        if (change == "old name taken") {
            QVERIFY(makeNewFile(old, "a stranger at the old name"));
            model[old] = "a stranger at the old name";
            expectedCode = 183;
        } else {
            QVERIFY(removeEntry(now));
            model.erase(now);
            if (change == "new name replaced") {
                QVERIFY(makeNewFile(now, "a stranger at the new name"));
                model[now] = "a stranger at the new name";
            }
            expectedCode = 2;
        }
    }
    keeper.reread();
    QCOMPARE(undoCode(keeper), expectedCode);
    // Taken back last first, down to the pair changed.
    for (const size_t p : moved)
        if (expectedCode == 0 || p > changed) {
            model[olds[p]] = model[news[p]];
            model.erase(news[p]);
        }
    QCOMPARE(entries(), lines(model));

    if (change == "old name taken") {
        // With the old name free again, the undo goes on where it stopped.
        QVERIFY(removeEntry(olds[changed]));
        QVERIFY(keeper.canUndo());
        QCOMPARE(undoCode(keeper), 0);
        QCOMPARE(entries(), lines(before));
    } else if (change == "untouched") {
        QCOMPARE(entries(), lines(before));
    }
    const Folder afterAll = change == "unreached file removed" ? model : before;
    if (expectedCode == 0 || change == "old name taken") {
        // One level: once back, nothing more to take back, also after a start.
        QVERIFY(!keeper.canUndo());
        QCOMPARE(undoCode(keeper), 0);
        UndoKeeper again(quill::platform::currentDirectory());
        again.load();
        QVERIFY(!again.canUndo());
        QCOMPARE(entries(), lines(afterAll));
    }
}

// A listing older than the folder: a name an earlier pair gave a file is
// renamed again by a later pair, and a file listed twice is moved by its
// first pair only. Killed before the end is recorded, the names still tell.
void TestUndo::chainsAndFilesListedTwice() {
    const Folder before = {{"b.jpg", "b"}, {"c.jpg", "c"}, {"x.jpg", "x"}};
    QVERIFY(make(before));
    const Names olds = {"b.jpg", "a.jpg", "c.jpg", "x.jpg", "x.jpg"};
    const Names news = {"a.jpg", "z.jpg", "b.jpg", "y.jpg", "w.jpg"};
    UndoKeeper keeper(quill::platform::currentDirectory());
    keeper.beforeRename(olds, news);
    QVERIFY_THROWS_EXCEPTION(EInOutError, RenameFiles(olds, news)); // x.jpg twice
    QCOMPARE(entries(), (Names{"b.jpg=c", "y.jpg=x", "z.jpg=b"}));
    // No end recorded: as after a kill.
    UndoKeeper started(quill::platform::currentDirectory());
    started.load();
    QCOMPARE(started.files(), size_t{4});
    QCOMPARE(undoCode(started), 0);
    QCOMPARE(entries(), lines(before));
}

// Every file there, one of them listed twice far from its first pair, in a
// batch long enough to be looked up by several threads: its second pair
// moves nothing, so a kill leaves one file fewer to take back than pairs.
void TestUndo::fileListedTwiceInLongBatch() {
    Folder before;
    Names olds, news;
    for (int k = 0; k < 300; ++k) {
        const std::string name = "f" + std::to_string(k) + ".jpg";
        before[name] = std::to_string(k);
        olds.push_back(name);
        news.push_back("g" + std::to_string(k) + ".jpg");
    }
    QVERIFY(make(before));
    olds.push_back("f7.jpg");
    news.push_back("h7.jpg");
    UndoKeeper keeper(quill::platform::currentDirectory());
    keeper.beforeRename(olds, news);
    QVERIFY_THROWS_EXCEPTION(EInOutError, RenameFiles(olds, news)); // f7.jpg twice
    UndoKeeper started(quill::platform::currentDirectory());
    started.load();
    QCOMPARE(started.files(), size_t{300});
    QCOMPARE(undoCode(started), 0);
    QCOMPARE(entries(), lines(before));
}

// On a file system without RENAME_NOREPLACE a move is a hard link, then the
// old name's removal; killed in between, the file has both names, and the
// undo removes the new one.
void TestUndo::moveCutBetweenLinkAndUnlink() {
    QVERIFY(make({{"a.jpg", "a"}, {"b.jpg", "b"}}));
    UndoKeeper keeper(quill::platform::currentDirectory());
    keeper.beforeRename({"a.jpg", "b.jpg"}, {"x.jpg", "y.jpg"});
    RenameFiles({"a.jpg"}, {"x.jpg"});
    QVERIFY(makeHardLink("b.jpg", "y.jpg"));
    UndoKeeper started(quill::platform::currentDirectory());
    started.load();
    QCOMPARE(undoCode(started), 0);
    QCOMPARE(entries(), (Names{"a.jpg=a", "b.jpg=b"}));
}

// Pressed again before the list is read anew, the rename fails at its first
// pair: the journal of the batch before stays.
void TestUndo::batchThatMovedNothing() {
    QVERIFY(make({{"a.jpg", "a"}, {"b.jpg", "b"}}));
    UndoKeeper keeper(quill::platform::currentDirectory());
    const Names olds = {"a.jpg", "b.jpg"}, news = {"x.jpg", "y.jpg"};
    QCOMPARE(renameBatch(keeper, olds, news), 0);
    QCOMPARE(renameBatch(keeper, olds, news), 2);
    QCOMPARE(keeper.files(), size_t{2});
    UndoKeeper started(quill::platform::currentDirectory());
    started.load();
    QCOMPARE(started.files(), size_t{2});
    QCOMPARE(undoCode(started), 0);
    QCOMPARE(entries(), (Names{"a.jpg=a", "b.jpg=b"}));
}

void TestUndo::journalUnwritable_data() {
    QTest::addColumn<QString>("why");
    QTest::newRow("no home") << "no home";
    QTest::newRow("a file in the way") << "file";
    QTest::newRow("read-only") << "read-only";
    QTest::newRow("full") << "full";
}

// The rename runs as before; the journal is kept in memory, for this window
// only, and no older journal is offered in its place.
void TestUndo::journalUnwritable() {
    QFETCH(QString, why);
    const std::string mount = state() + "/mount";
    struct Home {
        QByteArray home = qgetenv("HOME");
        ~Home() { qputenv("HOME", home); }
    } home;
    struct Unmount {
        std::string at;
        ~Unmount() {
            if (!at.empty()) quill::testing::unmountLazily(at);
        }
    } unmount;
    if (why == "no home") {
        qunsetenv("XDG_STATE_HOME");
        qunsetenv("HOME");
    } else if (why == "file") {
        QVERIFY(writeFile(state() + "/file", "not a folder"));
        qputenv("XDG_STATE_HOME", QFile::decodeName((state() + "/file").c_str()).toLocal8Bit());
    } else {
        QVERIFY(makeFolder(mount));
        // A read-only file system, or one with no room for the journal:
        // refused also to root.
        const std::string options = why == "read-only" ? "ro" : "size=16k";
        if (!quill::testing::mountFileSystem("tmpfs", mount, "tmpfs", options))
            SKIP_OR_FAIL(QString("tmpfs cannot be mounted here (only root may mount)"));
        unmount.at = mount;
        if (why == "full") {
            QVERIFY(makeFolder(mount + "/quill-renamer"));
            QVERIFY(writeFile(mount + "/filler", std::string(12 * 1024, 'f')));
        }
        qputenv("XDG_STATE_HOME", QFile::decodeName(mount.c_str()).toLocal8Bit());
    }
    Folder before;
    Names olds, news;
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        before["file number " + n + ".jpg"] = n;
        olds.push_back("file number " + n + ".jpg");
        news.push_back("new name " + n + ".jpg");
    }
    QVERIFY(make(before));
    UndoKeeper keeper(quill::platform::currentDirectory());
    QCOMPARE(renameBatch(keeper, olds, news), 0);
    QVERIFY(!keeper.journaled());
    QCOMPARE(keeper.files(), olds.size());
    UndoKeeper started(quill::platform::currentDirectory());
    started.load();
    QVERIFY(!started.canUndo());
    QCOMPARE(undoCode(keeper), 0);
    QCOMPARE(entries(), lines(before));
}

// The journal is the user's alone and names the folder only inside.
void TestUndo::journalFiles() {
    QVERIFY(make({{"a.jpg", "a"}}));
    // A start only reads: it makes no state folder.
    UndoKeeper first(quill::platform::currentDirectory());
    first.load();
    QCOMPARE(quill::testing::entryShown(state() + "/quill-renamer"), std::string("<gone>"));
    // A link where the journal goes is replaced, never followed.
    const std::string elsewhere = state() + "/elsewhere";
    QVERIFY(writeFile(elsewhere, "not the program's"));
    QVERIFY(makeFolder(state() + "/quill-renamer"));
    QVERIFY(quill::testing::setMode(state() + "/quill-renamer", 0755));
    QVERIFY(makeSymlink(elsewhere, journal()));
    UndoKeeper keeper(quill::platform::currentDirectory());
    keeper.load();
    QVERIFY(!keeper.canUndo());
    QCOMPARE(renameBatch(keeper, {"a.jpg"}, {"b.jpg"}), 0);
    QVERIFY(keeper.journaled());
    QCOMPARE(readAll(elsewhere), std::string("not the program's"));
    QCOMPARE(quill::testing::modeOf(state() + "/quill-renamer"), 0700);
    QCOMPARE(quill::testing::modeOf(journal()), 0600);
    QCOMPARE(quill::testing::entryShown(journal()).substr(0, 1), std::string("="));
    const std::string name = journal().substr(journal().rfind('/') + 1);
    QCOMPARE(name.size(), std::string("0123456789abcdef.journal").size());
    QVERIFY(DecodeJournal(readAll(journal()), quill::platform::currentDirectory()));

    // A state folder that is a link is not the user's own: memory only.
    QVERIFY(QDir(QFile::decodeName(state().c_str())).rename("quill-renamer", "real"));
    QVERIFY(makeSymlink(state() + "/real", state() + "/quill-renamer"));
    QCOMPARE(renameBatch(keeper, {"b.jpg"}, {"c.jpg"}), 0);
    QVERIFY(!keeper.journaled());
    QCOMPARE(undoCode(keeper), 0);
    QCOMPARE(entries(), (Names{"b.jpg=a"}));
}

// The journal is made while the files are looked up and written in pieces
// meanwhile: the pieces are its first bytes, the whole is the batch's
// journal as if encoded at once, also where the plan put an earlier pair's
// file in place of one looked up after its piece was handed.
void TestUndo::journalInPieces_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("chain");
    QTest::newRow("one file") << 1 << false;
    QTest::newRow("several pieces") << 20000 << false;
    QTest::newRow("several pieces, a chain at the end") << 20000 << true;
}

void TestUndo::journalInPieces() {
    QFETCH(int, files);
    QFETCH(bool, chain);
    Names olds, news;
    for (int k = 0; k < files; ++k) {
        olds.push_back("f" + std::to_string(k) + ".jpg");
        news.push_back("g" + std::to_string(k) + ".jpg");
        QVERIFY(makeNewFile(olds.back(), {}));
    }
    if (chain) {
        olds.push_back(news.front());
        news.push_back("h.jpg");
    }
    quill::naming::PlannedJournal planned;
    std::string pieces;
    planned.piece = [&](std::string_view piece) { pieces += piece; };
    bool chained = false;
    Batch b = quill::naming::PlanBatch(quill::platform::currentDirectory(), olds, news, &planned,
                                       &chained);
    QCOMPARE(chained, chain);
    QCOMPARE(planned.handed, pieces.size());
    QCOMPARE(planned.piecesKept, !chain);
    QVERIFY(pieces.size() > (files > 1 ? size_t{1} << 20 : 0));
    if (planned.piecesKept) QCOMPARE(planned.bytes.substr(0, pieces.size()), pieces);
    Batch again = b;
    QCOMPARE(EncodeJournal(again), planned.bytes);
    QCOMPARE(again.planChecksum, b.planChecksum);
    const std::optional<Batch> read = DecodeJournal(planned.bytes);
    QVERIFY(read);
    QCOMPARE(read->oldNames, b.oldNames);
    QVERIFY(read->files == b.files);
    if (chain) QVERIFY(b.files.back() == b.files.front());

    // As the keeper writes it, before the first move.
    UndoKeeper keeper(quill::platform::currentDirectory());
    keeper.beforeRename(olds, news);
    QVERIFY(keeper.journaled());
    const std::optional<Batch> written = DecodeJournal(readAll(journal()));
    QVERIFY(written);
    QVERIFY(written->files == b.files);
    QCOMPARE(written->newNames, b.newNames);
}

void TestUndo::journalIgnored_data() {
    QTest::addColumn<QString>("damage");
    for (const char* d : {"plan cut short", "one byte changed", "an older version", "not a journal",
                          "another folder", "the folder made anew", "empty"})
        QTest::newRow(d) << d;
}

// A journal the program did not write for this folder is never acted on.
void TestUndo::journalIgnored() {
    QFETCH(QString, damage);
    QVERIFY(make({{"a.jpg", "a"}, {"b.jpg", "b"}}));
    UndoKeeper keeper(quill::platform::currentDirectory());
    QCOMPARE(renameBatch(keeper, {"a.jpg", "b.jpg"}, {"x.jpg", "y.jpg"}), 0);
    std::string bytes = readAll(journal());
    std::optional<Batch> batch = DecodeJournal(bytes);
    QVERIFY(batch);
    if (damage == "plan cut short") {
        bytes.resize(bytes.find("y.jpg") + 3);
    } else if (damage == "one byte changed") {
        bytes[bytes.find("y.jpg")] = 'z';
    } else if (damage == "an older version") {
        bytes[std::string("quill-renamer journal\n").size()] = 1;
    } else if (damage == "not a journal") {
        bytes = "x.jpg a.jpg\ny.jpg b.jpg\n";
    } else if (damage == "another folder") {
        batch->folder = "/elsewhere";
        bytes = EncodeJournal(*batch);
    } else if (damage == "the folder made anew") {
        batch->folderId.inode += 1;
        bytes = EncodeJournal(*batch);
    } else {
        bytes.clear();
    }
    QVERIFY(writeFile(journal(), bytes));
    UndoKeeper started(quill::platform::currentDirectory());
    started.load();
    QVERIFY(!started.canUndo());
    QCOMPARE(undoCode(started), 0);
    QCOMPARE(entries(), (Names{"x.jpg=a", "y.jpg=b"}));
}

// A pair of a journal whose name is not a bare name of the folder is never
// taken back: no file leaves the folder, whatever the journal says.
void TestUndo::journalNamesStayInFolder() {
    QVERIFY(make({{"a.jpg", "a"}, {"b.jpg", "b"}}));
    UndoKeeper keeper(quill::platform::currentDirectory());
    QCOMPARE(renameBatch(keeper, {"a.jpg", "b.jpg"}, {"x.jpg", "y.jpg"}), 0);
    std::optional<Batch> batch = DecodeJournal(readAll(journal()));
    QVERIFY(batch);
    batch->oldNames[0] = "../a.jpg";
    QVERIFY(writeFile(journal(), EncodeJournal(*batch)));
    UndoKeeper started(quill::platform::currentDirectory());
    started.load();
    QCOMPARE(started.files(), size_t{1});
    QCOMPARE(undoCode(started), 0);
    QCOMPARE(entries(), (Names{"b.jpg=b", "x.jpg=a"}));
    QCOMPARE(quill::testing::entryShown("../a.jpg"), std::string("<gone>"));
}

// At start the journals of folders that are gone, and those older than 30
// days, go; the others stay.
void TestUndo::oldJournalsRemoved() {
    const std::string work = quill::platform::currentDirectory();
    const std::string other = work + "/other", gone = work + "/gone";
    QVERIFY(makeFolder(other) && makeFolder(gone));
    for (const std::string& folder : {other, gone}) {
        QVERIFY(enterFolder(folder));
        QVERIFY(make({{"a.jpg", "a"}}));
        UndoKeeper keeper(folder);
        QCOMPARE(renameBatch(keeper, {"a.jpg"}, {"b.jpg"}), 0);
        QVERIFY(keeper.journaled());
    }
    QVERIFY(enterFolder(work));
    const std::string folder = state() + "/quill-renamer/";
    QVERIFY(quill::testing::removeTree(gone));
    QVERIFY(writeFile(folder + "0000000000000000.journal", "damaged, but young"));
    QVERIFY(writeFile(folder + "1111111111111111.journal", "damaged and old"));
    QVERIFY(quill::testing::setModifiedAgo(folder + "1111111111111111.journal", 31 * 86400));
    QVERIFY(writeFile(folder + "notes.txt", "not the program's"));
    UndoKeeper keeper(work);
    keeper.load();
    QCOMPARE(quill::testing::folderEntries(folder).size(), size_t{3});
    QVERIFY(quill::testing::entryShown(folder + JournalName(other)) != "<gone>");
    QVERIFY(quill::testing::entryShown(folder + "0000000000000000.journal") != "<gone>");
    QVERIFY(quill::testing::entryShown(folder + "notes.txt") != "<gone>");

    QVERIFY(quill::testing::setModifiedAgo(folder + JournalName(other), 31 * 86400));
    keeper.load();
    QCOMPARE(quill::testing::entryShown(folder + JournalName(other)), std::string("<gone>"));

    // A journal of a folder on a share that no longer answers: the start does
    // not wait for it, and the journal stays.
    quill::testing::FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    const std::string hung = share.path() + "/scans";
    QVERIFY(makeFolder(share.source() + "/scans"));
    QVERIFY(enterFolder(hung));
    QVERIFY(make({{"a.jpg", "a"}}));
    {
        UndoKeeper onShare(hung);
        QCOMPARE(renameBatch(onShare, {"a.jpg"}, {"b.jpg"}), 0);
        QVERIFY(onShare.journaled());
    }
    QVERIFY(enterFolder(work));
    share.setDelay(4000);
    QElapsedTimer started;
    started.start();
    keeper.load();
    QVERIFY2(started.elapsed() < 3000, qPrintable(QString::number(started.elapsed())));
    QVERIFY(quill::testing::entryShown(folder + JournalName(hung)) != "<gone>");
    share.setDelay(0);
}

void TestUndo::onCard_data() {
    QTest::addColumn<std::string>("kind");
    // The call the child is killed at (its number, 0: the batch goes
    // through). The kernel's drivers refuse RENAME_NOREPLACE and links:
    // after the journal's own rename, the change of case is two plain
    // renames through a fresh name, each to a name that is free. Where a
    // rename stamps new times (fusefat), the writes to the journal are the
    // first pair's print, then each pair's record with the next one's print.
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("killedAt");
    // Whether the kill falls in the undo of the whole batch instead.
    QTest::addColumn<bool>("inUndo");
    QTest::addColumn<Names>("left");
    const Names afterOne = {"IMG_3.JPG", "IMG_4.JPG", "img_1.jpg"};
    const Names betweenSteps = {".quill-c14ff0e5ab94749f", "IMG_3.JPG", "IMG_4.JPG"};
    for (const char* kind : {"vfat", "exfat"}) {
        const char* name = std::string(kind) == "vfat" ? "FAT" : "exFAT";
        QTest::addRow("%s", name) << std::string(kind) << QString() << 0 << false << Names{};
        QTest::addRow("%s, killed after 1 move", name)
            << std::string(kind) << QString("renameat") << 4 << false << afterOne;
        QTest::addRow("%s, killed between the two steps of a change of case", name)
            << std::string(kind) << QString("renameat") << 3 << false << betweenSteps;
        // Last first: the undo's third rename is the first step of the change of case.
        QTest::addRow("%s, its undo killed after 2 moves", name)
            << std::string(kind) << QString("renameat") << 3 << true << afterOne;
    }
    QTest::newRow("FAT, killed after the change of case, before its record")
        << std::string("vfat") << QString("write") << 2 << false << afterOne;
    QTest::newRow("FAT, killed after 2 moves, before the second one's record")
        << std::string("vfat") << QString("write") << 3 << false
        << Names{"IMG_4.JPG", "img_1.jpg", "k3.jpg"};
}

// Where letter case folds, a pair that changes only the case finds its file
// under both spellings; it is taken back to its own spelling all the same,
// also from the name between its two steps. A batch or its undo killed
// anywhere is taken back, also where each rename stamps the file with a new
// time.
// (fusefat, where the kernel has no FAT driver, hangs on some sequences of
// case changes; this one it takes.)
void TestUndo::onCard() {
    QFETCH(std::string, kind);
    QFETCH(QString, call);
    QFETCH(int, killedAt);
    QFETCH(bool, inUndo);
    QFETCH(Names, left);
    const std::string card = QFile::encodeName(work_->path()).toStdString() + "/card";
    quill::testing::FatImage image(kind, card);
    if (!image.missing().isEmpty()) SKIP_OR_FAIL(image.missing());
    QVERIFY(enterFolder(card));
    const FolderBack back(work_->path());
    const Folder before = {{"IMG_1.JPG", "1"}, {"IMG_3.JPG", "3"}, {"IMG_4.JPG", "4"}};
    QVERIFY(make(before));
    // Taken a day ago, as a card's scans are: where a rename stamps the
    // file with its own time (fusefat), every move shows.
    for (const auto& [name, content] : before)
        QVERIFY(setModifiedAgo(name, 24 * 60 * 60));
    const Names olds = {"IMG_1.JPG", "IMG_3.JPG", "IMG_4.JPG"};
    const Names news = {"img_1.jpg", "k3.jpg", "k4.jpg"};
    UndoKeeper keeper(quill::platform::currentDirectory());
    if (call == "write" && !image.byFuse())
        QSKIP("the kernel's vfat keeps a file's times through a rename: the records are not "
              "written one by one");
    if (inUndo) QCOMPARE(renameBatch(keeper, olds, news), 0);
    if (killedAt) {
        if (const QString why = straceMissing(); !why.isEmpty()) SKIP_OR_FAIL(why);
        QVERIFY(renameKilled(olds, news, killedAt, call, inUndo,
                             call == "write" ? QString::fromStdString(journal()) : QString()));
        Names names = quill::testing::folderNames(".");
        std::sort(names.begin(), names.end());
        QCOMPARE(names, left);
        keeper.load();
        const auto moved = std::count_if(left.begin(), left.end(), [&](const std::string& n) {
            return std::find(olds.begin(), olds.end(), n) == olds.end();
        });
        QCOMPARE(keeper.files(), static_cast<size_t>(moved));
    } else {
        QCOMPARE(renameBatch(keeper, olds, news), 0);
    }
    QVERIFY(keeper.canUndo());
    QCOMPARE(undoCode(keeper), 0);
    Names names = quill::testing::folderNames(".");
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (Names{"IMG_1.JPG", "IMG_3.JPG", "IMG_4.JPG"}));
    QCOMPARE(entries(), lines(before));
}

// A share whose session dies while the file just moved is read answers the
// read with no bytes, not an error (sshfs): that is no print of the file, and
// the undo knows it by its times and size all the same.
void TestUndo::lookCutShortOnShare() {
    using quill::testing::FuseMount;
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    share.setNoChangeTime(true);
    QVERIFY(enterFolder(share.path()));
    const FolderBack back(work_->path());
    const Folder before = {{"a.jpg", "page a"}, {"b.jpg", "page b"}, {"c.jpg", "page c"}};
    QVERIFY(make(before));
    share.fail("read", 1, FuseMount::Before, FuseMount::noData, "n2.jpg");
    UndoKeeper keeper(quill::platform::currentDirectory());
    QCOMPARE(renameBatch(keeper, {"a.jpg", "b.jpg", "c.jpg"}, {"n1.jpg", "n2.jpg", "n3.jpg"}), 0);
    share.clearFaults();
    // As the journal tells it after a restart.
    UndoKeeper started(quill::platform::currentDirectory());
    started.load();
    QCOMPARE(started.files(), size_t{3});
    QCOMPARE(undoCode(started), 0);
    QCOMPARE(entries(), lines(before));
}

// On a slow share the undo waits for the share, not on a processor: the
// lookups ahead of the moves and the moves wait for each other asleep.
void TestUndo::undoOnSlowShareWaitsIdle() {
    quill::testing::FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    QVERIFY(enterFolder(share.path()));
    const FolderBack back(work_->path());
    Names olds, news;
    Folder before;
    for (int i = 0; i < 150; ++i) {
        olds.push_back("scan" + std::to_string(i) + ".jpg");
        news.push_back("page" + std::to_string(i) + ".jpg");
        before[olds.back()] = std::to_string(i);
    }
    QVERIFY(make(before));
    UndoKeeper keeper(quill::platform::currentDirectory());
    QCOMPARE(renameBatch(keeper, olds, news), 0);
    share.setDelay(2);
    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpu = std::clock();
    QCOMPARE(undoCode(keeper), 0);
    const double cpuMs = 1000.0 * double(std::clock() - cpu) / CLOCKS_PER_SEC;
    QCOMPARE(entries(), lines(before));
    QVERIFY2(cpuMs < 0.03 * double(wall.elapsed()),
             qPrintable(QString("%1 ms of processor in %2 ms").arg(cpuMs).arg(wall.elapsed())));
}

void TestUndo::undoStepFailsOnShare_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("mode");
    for (int way = 0; way < shareWayCount; ++way)
        for (const char* step : quill::testing::shareSteps)
            for (const int mode :
                 {quill::testing::FuseMount::Before, quill::testing::FuseMount::After})
                QTest::addRow("%s: %s %s", shareWayNames[way], step,
                              mode == quill::testing::FuseMount::Before ? "before" : "after")
                    << way << QString(step) << mode;
}

// The undo on a share that fails a step (before it is done, or after: done,
// then the error answered, as a share whose reply was lost), the fault moved
// through every position the step has in the undo of a batch of four: the
// folder holds what a stop there may leave, and the undo asked again, the
// share well, takes the rest back.
void TestUndo::undoStepFailsOnShare() {
    using quill::testing::FuseMount;
    QFETCH(int, way);
    QFETCH(QString, step);
    QFETCH(int, mode);
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    share.setFolding(way == caseOnly);
    const auto [olds, news, contents] = quill::testing::shareBatch(way);
    Folder before;
    for (size_t i = 0; i < olds.size(); ++i)
        before[olds[i]] = contents[i];
    const std::string kind = step.toStdString();
    for (int n = 1;; ++n) {
        for (const auto& [name, shown] : quill::testing::folderEntries(share.source()))
            QVERIFY(removeEntry(share.source() + "/" + name));
        for (const auto& [name, content] : before)
            QVERIFY(writeFile(share.source() + "/" + name, content));
        share.refuseFor(way);
        QVERIFY(enterFolder(share.path()));
        const FolderBack back(work_->path());
        UndoKeeper keeper(quill::platform::currentDirectory());
        QCOMPARE(renameBatch(keeper, olds, news), 0);
        const unsigned long long counted = share.count(kind);
        share.fail(kind, n, FuseMount::Mode(mode), quill::testing::shareAnswers[n % 3]);
        std::string error;
        try {
            keeper.undo();
        } catch (const EInOutError& e) {
            error = e.what();
        }
        const bool reached = share.count(kind) - counted >= static_cast<unsigned long long>(n);
        share.clearFaults();
        const std::string wrong =
            undoOutcome(contentsOf(share.source()), olds, news, contents, error);
        QVERIFY2(wrong.empty(), qPrintable(quill::testing::faultAt(wrong, n, step, error)));
        share.refuseFor(way);
        QCOMPARE(undoCode(keeper), 0);
        QCOMPARE(contentsOf(share.source()), before);
        if (!reached) {
            QCOMPARE(error, std::string());
            break;
        }
    }
}

// The journal is synced before the first file moves: after a power cut at
// the end of the batch (its end record not yet on the disk), the next start
// still takes the batch back.
void TestUndo::journalSurvivesPowerCut() {
    const std::string at = QFile::encodeName(work_->path()).toStdString() + "/disk";
    quill::testing::PowerCutDisk disk("ext4", at, 64);
    if (!disk.missing().isEmpty()) SKIP_OR_FAIL(disk.missing());
    QVERIFY(makeFolder(at + "/scans") && makeFolder(at + "/state"));
    qputenv("XDG_STATE_HOME", QFile::decodeName((at + "/state").c_str()).toLocal8Bit());
    QVERIFY(enterFolder(at + "/scans"));
    const FolderBack back(work_->path());
    Folder before;
    Names olds, news;
    for (int i = 0; i < 50; ++i) {
        const std::string n = std::to_string(i);
        before["scan " + n + ".jpg"] = "page " + n;
        olds.push_back("scan " + n + ".jpg");
        news.push_back("k" + n + ".jpg");
    }
    QVERIFY(make(before));
    // The files made must survive the cut too.
    std::string printed;
    QVERIFY(quill::testing::runProgram("/bin/sync", {}, printed));
    {
        UndoKeeper keeper(quill::platform::currentDirectory());
        QCOMPARE(renameBatch(keeper, olds, news), 0);
        QVERIFY(keeper.journaled());
    }
    QVERIFY(enterFolder(work_->path().toStdString()));
    QVERIFY(disk.powerCutAndReboot());
    QVERIFY(enterFolder(at + "/scans"));
    UndoKeeper started(quill::platform::currentDirectory());
    started.load();
    QCOMPARE(started.files(), olds.size());
    QCOMPARE(undoCode(started), 0);
    QCOMPARE(entries(), lines(before));
}

void TestUndo::undoKnowsItsFiles_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("change");
    QTest::addColumn<std::string>("error");
    for (const char* place : {"local", "passthrough", "passthrough, numbers by name",
                              "passthrough, no times", "smbnetfs", "ext4 without birth times"}) {
        QTest::addRow("%s, untouched", place) << place << "untouched" << std::string();
        QTest::addRow("%s, a file put in its place with its size and time", place)
            << place << "replaced" << std::string("File not found");
    }
    QTest::addRow("passthrough, no times, files that cannot be opened")
        << "passthrough, no times, files that cannot be opened"
        << "untouched" << std::string(quill::naming::unknowableFilesMessage);
}

// The undo moves back the files the batch moved, on every share, and never a
// file put under a new name since, even one with the size and the
// modification time of the file it replaced (`cp -p`, a copy from
// Windows). Where nothing tells one file from another (no times, and no
// content to read), it says so before anything moves.
void TestUndo::undoKnowsItsFiles() {
    QFETCH(QString, place);
    QFETCH(QString, change);
    QFETCH(std::string, error);
    const Place at(place, QFile::encodeName(work_->path()).toStdString());
    if (!at.missing().isEmpty()) SKIP_OR_FAIL(at.missing());
    const Names olds = {"scan_1.jpg", "scan_2.jpg", "scan_3.jpg"};
    const Names news = {"k001_1.jpg", "k002_1.jpg", "k003_1.jpg"};
    for (size_t i = 0; i < olds.size(); ++i)
        QVERIFY(writeFile(at.served() + "/" + olds[i], "page " + std::to_string(i + 1)));
    const Folder before = contentsOf(at.served());
    QVERIFY(enterFolder(at.folder()));
    const FolderBack back(work_->path());
    UndoKeeper keeper(quill::platform::currentDirectory());
    QCOMPARE(renameBatch(keeper, olds, news), 0);
    Folder expected = before;
    if (change == "replaced") {
        // The second file replaced by another of its size, its time put back,
        // a moment later: smbnetfs and ext4 without large inodes keep times to
        // the second.
        QThread::msleep(1100);
        const std::string renamed = at.served() + "/" + news[1];
        const std::string copy = QFile::encodeName(work_->path()).toStdString() + "/copy";
        std::string printed;
        QVERIFY(quill::testing::runProgram("/bin/cp", {"-p", renamed, copy}, printed));
        QVERIFY(removeEntry(renamed));
        QVERIFY(writeFile(renamed, "PAGE 2"));
        QVERIFY(quill::testing::runProgram("/usr/bin/touch", {"-r", copy, renamed}, printed));
        // Undone last first, up to the stranger, which stays.
        expected = {{olds[2], "page 3"}, {news[1], "PAGE 2"}, {news[0], "page 1"}};
    } else if (!error.empty()) {
        expected = contentsOf(at.served());
    }
    keeper.reread();
    QCOMPARE(undoMessage(keeper), error);
    QCOMPARE(contentsOf(at.served()), expected);
}

void TestUndo::killedUndoGoesOn_data() {
    QTest::addColumn<QString>("place");
    // The call each move of the undo makes: smbnetfs refuses RENAME_NOREPLACE
    // and links, so its moves are plain renames to a name that is free.
    QTest::addColumn<QString>("call");
    QTest::newRow("local") << "local"
                           << "renameat2";
    QTest::newRow("passthrough, numbers by name") << "passthrough, numbers by name"
                                                  << "renameat2";
    QTest::newRow("smbnetfs") << "smbnetfs"
                              << "renameat";
}

// An undo killed part-way goes on at the next start: the files already back
// are told by their names and passed over, the question counts the files
// left and the progress counts what it moves.
void TestUndo::killedUndoGoesOn() {
    QFETCH(QString, place);
    QFETCH(QString, call);
    if (const QString why = straceMissing(); !why.isEmpty()) SKIP_OR_FAIL(why);
    const Place at(place, QFile::encodeName(work_->path()).toStdString());
    if (!at.missing().isEmpty()) SKIP_OR_FAIL(at.missing());
    Names olds, news;
    for (int i = 0; i < 12; ++i) {
        olds.push_back("scan_" + std::to_string(i) + ".jpg");
        news.push_back("page_" + std::to_string(i) + ".jpg");
        QVERIFY(writeFile(at.served() + "/" + olds.back(), "page " + std::to_string(i)));
    }
    const Folder before = contentsOf(at.served());
    QVERIFY(enterFolder(at.folder()));
    const FolderBack back(work_->path());
    {
        UndoKeeper keeper(quill::platform::currentDirectory());
        QCOMPARE(renameBatch(keeper, olds, news), 0);
    }
    // Killed as it makes its fifth move: four files are back.
    QVERIFY(renameKilled({}, {}, 5, call, true));
    Folder after = contentsOf(at.served());
    QCOMPARE(after.size(), before.size());
    for (size_t i = 0; i < olds.size(); ++i)
        QVERIFY(after.count(i >= 8 ? olds[i] : news[i]));
    UndoKeeper started(quill::platform::currentDirectory());
    started.load();
    QCOMPARE(started.files(), size_t{8});
    quill::platform::Progress progress;
    QVERIFY(started.undo(&progress));
    QCOMPARE(progress.total(), size_t{8});
    QCOMPARE(progress.done(), size_t{8});
    QCOMPARE(contentsOf(at.served()), before);
    QVERIFY(!started.canUndo());
}

void TestUndo::damagedEndRecord_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut by one byte") << "cut";
    QTest::newRow("a byte of its checksum changed") << "changed";
}

// The end record is under a check of its own: a damaged one reads as a batch
// killed before its end, which the names tell truly.
void TestUndo::damagedEndRecord() {
    QFETCH(QString, damage);
    QVERIFY(make({{"a.jpg", "a"}, {"b.jpg", "b"}, {"c.jpg", "c"}}));
    UndoKeeper keeper(quill::platform::currentDirectory());
    // Refused at its last pair: two files moved.
    QCOMPARE(renameBatch(keeper, {"a.jpg", "b.jpg", "c.jpg"}, {"x.jpg", "y.jpg", "x.jpg"}), 183);
    std::string bytes = readAll(journal());
    const std::optional<Batch> whole = DecodeJournal(bytes);
    QVERIFY(whole && whole->ended && whole->pairsRun == 2);
    if (damage == "cut")
        bytes.pop_back();
    else
        bytes.back() = static_cast<char>(bytes.back() ^ 0x10);
    QVERIFY(writeFile(journal(), bytes));
    const std::optional<Batch> damaged = DecodeJournal(bytes);
    QVERIFY(damaged && !damaged->ended);
    UndoKeeper started(quill::platform::currentDirectory());
    started.load();
    QCOMPARE(started.files(), size_t{2});
    QCOMPARE(undoCode(started), 0);
    QCOMPARE(entries(), (Names{"a.jpg=a", "b.jpg=b", "c.jpg=c"}));
}

// A folder removed and made again at the same path, on a disk that gives the
// new folder the old one's inode number, is another folder: the old one's
// journal is not offered for it.
void TestUndo::folderMadeAnew() {
    const Place at("ext4 without birth times", QFile::encodeName(work_->path()).toStdString());
    if (!at.missing().isEmpty()) SKIP_OR_FAIL(at.missing());
    const std::string folder = at.folder();
    QVERIFY(enterFolder(folder));
    const FolderBack back(work_->path());
    QVERIFY(make({{"a.jpg", "a"}, {"b.jpg", "b"}}));
    {
        UndoKeeper keeper(folder);
        QCOMPARE(renameBatch(keeper, {"a.jpg", "b.jpg"}, {"x.jpg", "y.jpg"}), 0);
    }
    quill::platform::FileId old;
    QCOMPARE(quill::platform::folderId(old), 0);
    QVERIFY(enterFolder(work_->path().toStdString()));
    QVERIFY(quill::testing::removeTree(folder));
    QVERIFY(makeFolder(folder));
    QVERIFY(enterFolder(folder));
    quill::platform::FileId now;
    QCOMPARE(quill::platform::folderId(now), 0);
    QCOMPARE(now.inode, old.inode);
    QVERIFY(make({{"x.jpg", "another x"}, {"y.jpg", "another y"}}));
    UndoKeeper started(folder);
    started.load();
    QVERIFY(!started.canUndo());
    QCOMPARE(undoCode(started), 0);
    QCOMPARE(entries(), (Names{"x.jpg=another x", "y.jpg=another y"}));
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("QUILL_UNDO_CHILD")) return runChild();
    QCoreApplication app(argc, argv);
    TestUndo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_undo.moc"
