// A share that fails: every step of a rename failing at each position of a
// small batch, on the passthrough file system (tests/support/fuse_mount.h), on each
// way of moving. A step fails either before it is done or after (done, then
// the error answered, as a share whose reply was lost). Whatever fails, every
// file is there exactly once, under its old or its new name (under both only
// with the error shown), the pairs before the fault are done and those after
// it untouched.
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "naming/batch_plan.h"
#include "naming/rename.h"
#include "naming/undo.h"
#include "naming/undo_keeper.h"
#include "platform/errors.h"
#include "platform/move_file.h"
#include "tests/support/disk.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/power_cut_disk.h"
#include "tests/support/share_faults.h"
#include "tests/support/smb_share.h"
#include "tests/support/test_support.h"

using quill::EInOutError;
using quill::naming::RenameFiles;
using quill::testing::currentDir;
using quill::testing::enterFolder;
using quill::testing::folderEntries;
using quill::testing::FuseMount;
using quill::testing::makeFolder;
using quill::testing::removeEntry;
using quill::testing::writeFile;

namespace {

using Names = std::vector<std::string>;

// The ways of moving, each played by what the share refuses.
using enum quill::testing::ShareWay;
using quill::testing::shareAnswers;
using quill::testing::shareWayNames;
using Batch = quill::testing::ShareBatch;

// Goes into a folder for the scope, and back.
class InFolder {
public:
    explicit InFolder(const std::string& path) : home_(currentDir()) { ok_ = enterFolder(path); }
    ~InFolder() { enterFolder(home_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    bool ok() const { return ok_; }

private:
    std::string home_;
    bool ok_ = false;
};

// What the test reads off a run: the error shown, if any.
std::string runBatch(const std::string& folder, const Batch& b) {
    const InFolder in(folder);
    if (!in.ok()) return "cannot enter the folder";
    try {
        RenameFiles(b.from, b.to);
        return {};
    } catch (const EInOutError& e) {
        return e.what();
    }
}

// Undoing a batch, as the window does; the error shown, if any.
std::string runUndo(const std::string& folder, quill::naming::UndoKeeper& keeper) {
    const InFolder in(folder);
    if (!in.ok()) return "cannot enter the folder";
    try {
        keeper.undo();
        return {};
    } catch (const EInOutError& e) {
        return e.what();
    }
}

// The journals of a test, in a folder of its own for the test's life.
class StateHome {
public:
    StateHome() { qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.path())); }
    ~StateHome() { qunsetenv("XDG_STATE_HOME"); }
    StateHome(const StateHome&) = delete;
    StateHome& operator=(const StateHome&) = delete;

private:
    QTemporaryDir dir_;
};

// The batch an undo runs: from the new names to the old, the last pair first.
Batch backwards(const Batch& b) {
    Batch back{{b.to.rbegin(), b.to.rend()},
               {b.from.rbegin(), b.from.rend()},
               {b.contents.rbegin(), b.contents.rend()}};
    return back;
}

// Empty when the folder holds what a batch stopped anywhere may leave: each
// pair done, then at most one pair in any state (old, new, or both with the
// error shown), then the rest untouched; nothing else. Else what is wrong.
std::string checkOutcome(const std::map<std::string, std::string>& shown, const Batch& b,
                         const std::string& error) {
    std::map<std::string, std::string> left = shown;
    enum State { old, made, both };
    std::vector<State> state;
    for (size_t i = 0; i < b.from.size(); ++i) {
        const auto o = left.find(b.from[i]), n = left.find(b.to[i]);
        const bool atOld = o != left.end() && o->second == "=" + b.contents[i];
        const bool atNew = n != left.end() && n->second == "=" + b.contents[i];
        if (!atOld && !atNew) return "lost: " + b.contents[i];
        state.push_back(atOld && atNew ? both : atNew ? made : old);
        if (atOld) left.erase(o);
        if (atNew) left.erase(n);
    }
    if (!left.empty()) return "left behind: " + left.begin()->first;
    size_t k = 0;
    while (k < state.size() && state[k] == made)
        ++k;
    if (k < state.size() && error.empty()) return "stopped silently at pair " + std::to_string(k);
    for (size_t i = k + 1; i < state.size(); ++i)
        if (state[i] != old) return "pair " + std::to_string(i) + " touched after the fault";
    return {};
}

// The mover without its folder sync: how a batch fared before it had one.
class NoSyncMover : public quill::platform::FileMover {
protected:
    int sysSyncFolder() override { return 0; }
};

} // namespace

class TestShareFaults : public QObject {
    Q_OBJECT

private slots:
    void renameStepFails_data();
    void renameStepFails();
    void answerLostThenAskedAgain_data();
    void answerLostThenAskedAgain();
    void oneWayPerBatch_data();
    void oneWayPerBatch();
    void caseOnlyByFolder_data();
    void caseOnlyByFolder();
    void caseOnlyOnSamba_data();
    void caseOnlyOnSamba();
    void batchSurvivesPowerCut_data();
    void batchSurvivesPowerCut();
};

void TestShareFaults::renameStepFails_data() {
    QTest::addColumn<bool>("undo");
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("mode");
    for (const bool undo : {false, true})
        for (int way = 0; way < shareWayCount; ++way)
            for (const char* step : quill::testing::shareSteps)
                for (const int mode : {FuseMount::Before, FuseMount::After})
                    QTest::addRow("%s%s: %s %s", undo ? "undo, " : "", shareWayNames[way], step,
                                  mode == FuseMount::Before ? "before" : "after")
                        << undo << way << QString(step) << mode;
}

// One mount per row; the fault moves through every position the step has in
// a clean run of the batch, with a fresh folder each time. The undo's rows
// rename the batch cleanly, then fail the step while taking it back: the same
// outcomes, seen from the new names, the last pair first.
void TestShareFaults::renameStepFails() {
    QFETCH(bool, undo);
    QFETCH(int, way);
    QFETCH(QString, step);
    QFETCH(int, mode);
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    share.setFolding(way == caseOnly);
    const Batch b = quill::testing::shareBatch(way);
    const std::string kind = step.toStdString();
    for (int n = 1;; ++n) {
        for (const auto& [name, shown] : folderEntries(share.source()))
            QVERIFY(removeEntry(share.source() + "/" + name));
        for (size_t i = 0; i < b.from.size(); ++i)
            QVERIFY(writeFile(share.source() + "/" + b.from[i], b.contents[i]));
        share.refuseFor(way); // what the share refuses decides the way of moving
        const StateHome state;
        quill::naming::UndoKeeper keeper(share.path());
        if (undo) {
            const InFolder in(share.path());
            QVERIFY(!keeper.renameBatch(b.from, b.to).failure);
        }
        const unsigned long long before = share.count(kind);
        share.fail(kind, n, FuseMount::Mode(mode), shareAnswers[n % 3]);
        const std::string error = undo ? runUndo(share.path(), keeper) : runBatch(share.path(), b);
        const bool reached = share.count(kind) - before >= static_cast<unsigned long long>(n);
        share.clearFaults();
        const std::string wrong =
            checkOutcome(folderEntries(share.source()), undo ? backwards(b) : b, error);
        QVERIFY2(wrong.empty(), qPrintable(quill::testing::faultAt(wrong, n, step, error)));
        if (!reached) {
            // Past the last such step: the batch went through untouched.
            QCOMPARE(error, std::string());
            break;
        }
    }
}

// A share whose session died after it renamed the file: its client sends the
// rename again on a new session and hands on that answer, ENOENT (smbnetfs),
// or the lost one's error. The file was seen a moment before under its old
// name and is now under the new one only: the move is done and the batch (or
// the undo) goes on, also where the share numbers a file by the name it was
// looked up by (smbnetfs, sshfs), so that it shows another inode number there.
void TestShareFaults::answerLostThenAskedAgain_data() {
    QTest::addColumn<bool>("undo");
    QTest::addColumn<bool>("byName");
    QTest::addColumn<int>("answer");
    for (const bool undo : {false, true})
        for (const bool byName : {false, true})
            for (const int answer : {ENOENT, EIO})
                QTest::addRow("%s%s, %s", undo ? "undo, " : "",
                              byName ? "numbered by name" : "inodes kept",
                              answer == ENOENT ? "asked again" : "answer lost")
                    << undo << byName << answer;
}

void TestShareFaults::answerLostThenAskedAgain() {
    QFETCH(bool, undo);
    QFETCH(bool, byName);
    QFETCH(int, answer);
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    share.setInodesByName(byName);
    const Batch b = quill::testing::shareBatch(byCheck);
    const Batch done = undo ? backwards(b) : b;
    for (int n = 1; n <= static_cast<int>(b.from.size()); ++n) {
        for (const auto& [name, shown] : folderEntries(share.source()))
            QVERIFY(removeEntry(share.source() + "/" + name));
        for (size_t i = 0; i < b.from.size(); ++i)
            QVERIFY(writeFile(share.source() + "/" + b.from[i], b.contents[i]));
        share.refuseFor(byCheck); // as smbnetfs: no RENAME_NOREPLACE, no hard links
        const StateHome state;
        quill::naming::UndoKeeper keeper(share.path());
        if (undo) {
            const InFolder in(share.path());
            QVERIFY(!keeper.renameBatch(b.from, b.to).failure);
        }
        const unsigned long long before = share.count("rename");
        share.fail("rename", n, FuseMount::After, answer);
        const std::string error = undo ? runUndo(share.path(), keeper) : runBatch(share.path(), b);
        QVERIFY(share.count("rename") - before >= static_cast<unsigned long long>(n));
        share.clearFaults();
        QVERIFY2(error.empty(), qPrintable(quill::testing::faultAt(error, n, "rename", error)));
        std::map<std::string, std::string> expected;
        for (size_t i = 0; i < done.to.size(); ++i)
            expected[done.to[i]] = "=" + done.contents[i];
        QCOMPARE(folderEntries(share.source()), expected);
    }
}

// What the share refused once is not asked again in the batch; each move
// asks for its own steps only, and the folder is synced once.
void TestShareFaults::oneWayPerBatch_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("refused"); // kind errno, as the share answers every one
    QTest::addColumn<QStringList>("asked");   // kind count, for a batch of 5
    QTest::newRow("no-replace rename")
        << QStringList{} << QStringList{}
        << QStringList{"renameat2 5", "link 0", "unlink 0", "rename 0", "fsyncdir 1"};
    QTest::newRow("flag refused") << QStringList{} << QStringList{"renameat2 22"}
                                  << QStringList{"renameat2 1", "link 5", "unlink 5", "rename 0",
                                                 "fsyncdir 1"};
    QTest::newRow("no renameat2") << QStringList{} << QStringList{"renameat2 38"}
                                  << QStringList{"renameat2 1", "link 5", "unlink 5", "rename 0",
                                                 "fsyncdir 1"};
    QTest::newRow("no hard links")
        << QStringList{} << QStringList{"renameat2 22", "link 1"}
        << QStringList{"renameat2 1", "link 1", "unlink 0", "rename 5", "fsyncdir 1"};
    QTest::newRow("rclone: EIO to every link")
        << QStringList{"-o", "subtype=rclone"} << QStringList{"renameat2 22", "link 5"}
        << QStringList{"renameat2 1", "link 1", "unlink 0", "rename 5", "fsyncdir 1"};
}

void TestShareFaults::oneWayPerBatch() {
    QFETCH(QStringList, options);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, asked);
    FuseMount share(options);
    QUILL_REQUIRE_MOUNT(share);
    Batch b;
    for (int i = 1; i <= 5; ++i) {
        b.from.push_back("scan_" + std::to_string(i) + ".jpg");
        b.to.push_back("k00" + std::to_string(i) + ".jpg");
        QVERIFY(writeFile(share.source() + "/" + b.from.back(), "page"));
    }
    for (const QString& r : refused) {
        const QStringList w = r.split(' ');
        share.fail(w[0].toStdString(), 0, FuseMount::Before, w[1].toInt());
    }
    const auto before = share.counts();
    QCOMPARE(runBatch(share.path(), b), std::string());
    const auto after = share.counts();
    for (const QString& a : asked) {
        const std::string kind = a.split(' ')[0].toStdString();
        QCOMPARE(QString("%1 %2").arg(a.split(' ')[0]).arg(after.at(kind) - before.at(kind)), a);
    }
    QCOMPARE(quill::testing::entries(share.source()),
             (Names{"k001.jpg=page", "k002.jpg=page", "k003.jpg=page", "k004.jpg=page",
                    "k005.jpg=page"}));
}

// On a folder that folds case, a change of case of any letter is the file
// itself, by the folder's own answer. It goes through a fresh name, never by
// a plain rename onto the other spelling: the share removes the file on one
// that changes non-ASCII letters, as Samba does through smbnetfs, and a folder
// that answers such a rename without making it is not asked one.
void TestShareFaults::caseOnlyByFolder_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<bool>("apart");
    QTest::addColumn<bool>("ignoresChanges");
    QTest::addColumn<Names>("from");
    QTest::addColumn<Names>("to");
    QTest::addColumn<std::string>("error");
    QTest::addColumn<Names>("after");
    struct Case {
        const char* name;
        bool ignores;
        Names from, to;
        std::string error;
        Names after;
    };
    const Case cases[] = {
        {"ASCII", false, {"IMG_1.JPG"}, {"img_1.jpg"}, "", {"img_1.jpg=IMG_1.JPG"}},
        {"Cyrillic",
         false,
         {"скан_1.jpg", "Ёлка.jpg"},
         {"СКАН_1.jpg", "ёлка.jpg"},
         "",
         {"СКАН_1.jpg=скан_1.jpg", "ёлка.jpg=Ёлка.jpg"}},
        {"another file",
         false,
         {"скан_1.jpg", "скан_2.jpg"},
         {"СКАН_1.jpg", "СКАН_1.JPG"},
         "I/O error 183",
         {"СКАН_1.jpg=скан_1.jpg", "скан_2.jpg=скан_2.jpg"}},
        {"a file that differs in other letters",
         false,
         {"скан_1.jpg", "фото_1.jpg"},
         {"СКАН_1.jpg", "фото_1.jpg"},
         "",
         {"СКАН_1.jpg=скан_1.jpg", "фото_1.jpg=фото_1.jpg"}},
        {"a folder that answers a change of case without making it",
         true,
         {"скан_1.jpg", "b.jpg"},
         {"СКАН_1.jpg", "c.jpg"},
         "",
         {"c.jpg=b.jpg", "СКАН_1.jpg=скан_1.jpg"}},
    };
    // apart: each spelling has an inode number of its own (FUSE without
    // use_ino), so the folder's listing tells whether it is the same entry.
    for (int way : {byNoReplace, byLink, byCheck})
        for (const bool apart : {false, true})
            for (const Case& c : cases)
                QTest::addRow("%s%s: %s", shareWayNames[way], apart ? ", spellings apart" : "",
                              c.name)
                    << way << apart << c.ignores << c.from << c.to << c.error << c.after;
}

void TestShareFaults::caseOnlyByFolder() {
    QFETCH(int, way);
    QFETCH(bool, apart);
    QFETCH(bool, ignoresChanges);
    QFETCH(Names, from);
    QFETCH(Names, to);
    QFETCH(std::string, error);
    QFETCH(Names, after);
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    share.setFolding(true, ignoresChanges, apart);
    share.refuseFor(way);
    for (const std::string& name : from)
        QVERIFY(writeFile(share.source() + "/" + name, name));
    std::string shown = runBatch(share.path(), {from, to, {}});
    if (!shown.empty() && shown.back() == '.') shown.pop_back();
    QCOMPARE(shown, error);
    Names seen;
    for (const auto& [name, content] : folderEntries(share.source()))
        seen.push_back(name + content);
    QCOMPARE(seen, after);
}

void TestShareFaults::caseOnlyOnSamba_data() {
    QTest::addColumn<Names>("from");
    QTest::addColumn<Names>("to");
    QTest::newRow("Cyrillic capitals made small")
        << Names{"СКАН_3_4.jpg", "Фото.jpg", "a.jpg"} << Names{"скан_3_4.jpg", "фото.jpg", "b.jpg"};
    QTest::newRow("Cyrillic small made capitals") << Names{"ёлка_1.jpg"} << Names{"Ёлка_1.JPG"};
    QTest::newRow("ASCII") << Names{"IMG_1.JPG"} << Names{"img_1.jpg"};
}

// A real Samba server through smbnetfs removes a file on a plain rename that
// changes the case of Cyrillic letters: the rename and its undo keep every
// page, under the spelling asked for.
void TestShareFaults::caseOnlyOnSamba() {
    QFETCH(Names, from);
    QFETCH(Names, to);
    QTemporaryDir tmp;
    quill::testing::SmbShare share(QFile::encodeName(tmp.path()).toStdString() + "/smb");
    if (!share.missing().isEmpty()) {
        if (qgetenv("CI") == "true") QFAIL(qPrintable(share.missing()));
        QSKIP(qPrintable(share.missing()));
    }
    const StateHome state;
    Names before, after;
    for (size_t i = 0; i < from.size(); ++i) {
        QVERIFY(writeFile(share.served() + "/" + from[i], "page " + std::to_string(i)));
        before.push_back(from[i] + "=page " + std::to_string(i));
        after.push_back(to[i] + "=page " + std::to_string(i));
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    {
        const InFolder in(share.folder());
        QVERIFY(in.ok());
        quill::naming::UndoKeeper keeper(share.folder());
        QVERIFY(!keeper.renameBatch(from, to).failure);
        QCOMPARE(quill::testing::entries(share.served()), after);
        QCOMPARE(keeper.files(), from.size());
        keeper.undo();
    }
    QCOMPARE(quill::testing::entries(share.served()), before);
}

// A batch reported done is on the disk: a power cut right after it (the file
// system shut down without writing its journal out) keeps every new name.
// Without the folder's sync the same cut takes the batch back.
void TestShareFaults::batchSurvivesPowerCut_data() {
    QTest::addColumn<std::string>("type");
    QTest::addColumn<bool>("synced");
    for (const char* type : {"ext4", "xfs"}) {
        QTest::addRow("%s", type) << std::string(type) << true;
        QTest::addRow("%s, without the folder sync", type) << std::string(type) << false;
    }
}

void TestShareFaults::batchSurvivesPowerCut() {
    QFETCH(std::string, type);
    QFETCH(bool, synced);
    QTemporaryDir tmp;
    const std::string disk = QFile::encodeName(tmp.filePath("disk")).toStdString();
    // xfs wants 300 MiB at least.
    quill::testing::PowerCutDisk image(type, disk, 320);
    if (!image.missing().isEmpty()) {
        SKIP_OR_FAIL(image.missing());
    }
    const std::string work = disk + "/work";
    QVERIFY(makeFolder(work));
    Batch b;
    for (int i = 1; i <= 5; ++i) {
        b.from.push_back("scan_" + std::to_string(i) + ".jpg");
        b.to.push_back("k00" + std::to_string(i) + ".jpg");
        QVERIFY(writeFile(work + "/" + b.from.back(), "page"));
    }
    // The files themselves are on the disk before the batch.
    quill::testing::OpenFolder(work).syncFileSystem();
    NoSyncMover noSync;
    {
        std::optional<quill::platform::ScopedFake<quill::platform::FileMover>> unsynced;
        if (!synced) unsynced.emplace(noSync);
        QCOMPARE(runBatch(work, b), std::string());
    }
    QVERIFY(image.powerCutAndReboot());
    Names seen;
    for (const auto& [name, shown] : folderEntries(work))
        seen.push_back(name);
    QCOMPARE(seen, synced ? b.to : b.from);
}

QTEST_GUILESS_MAIN(TestShareFaults)
#include "tst_share_faults.moc"
