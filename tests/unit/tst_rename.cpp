#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <utility>

#include "naming/name_builder.h"
#include "naming/rename.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/move_file.h"
#include "platform/text_files.h"
#include "platform/win_error.h"
#include "tests/support/fakes.h"
#include "tests/support/fat_image.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/test_support.h"

using quill::EInOutError;
using quill::naming::RenameFiles;
using quill::platform::changeInodeFlags;
using quill::platform::FileMover;
using quill::platform::immutableFlag;
using quill::platform::ScopedFake;
using quill::testing::currentDir;
using quill::testing::enterFolder;
using quill::testing::FakeMover;
using quill::testing::folderEntries;
using quill::testing::makeFolder;
using quill::testing::makeHardLink;
using quill::testing::makeNewFile;
using quill::testing::makeSymlink;
using quill::testing::removeEntry;
using quill::testing::removeTree;
using quill::testing::snapshot;

namespace {

using Names = std::vector<std::string>;

// Makes one entry of the working directory from the notation of snapshot():
// "name" (a file holding its own name), "name=bytes", "name/" (a folder),
// "name@target" (a symbolic link); and "name&other", a hard link to other.
bool make(const std::string& entry) {
    if (!entry.empty() && entry.back() == '/') return makeFolder(entry);
    if (const auto at = entry.find('@'); at != std::string::npos)
        return makeSymlink(entry.substr(at + 1), entry.substr(0, at));
    if (const auto amp = entry.find('&'); amp != std::string::npos)
        return makeHardLink(entry.substr(amp + 1), entry.substr(0, amp));
    const auto eq = entry.find('=');
    const std::string name = entry.substr(0, eq);
    const std::string bytes = eq == std::string::npos ? name : entry.substr(eq + 1);
    return makeNewFile(name, bytes);
}

bool makeAll(const Names& entries) {
    return std::all_of(entries.begin(), entries.end(),
                       [](const std::string& s) { return make(s); });
}

Names withPrefix(const std::string& prefix, const Names& names) {
    Names out;
    for (const auto& n : names)
        out.push_back(prefix + n);
    return out;
}

// A temporary folder removed by its raw bytes on the way out (QDir cannot
// remove names that are not valid in the locale's encoding).
class TempTree {
public:
    TempTree() {
        dir_.setAutoRemove(false);
        path_ = QFile::encodeName(dir_.path()).toStdString();
    }
    ~TempTree() {
        if (dir_.isValid()) removeTree(path_);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    bool isValid() const { return dir_.isValid(); }
    const std::string& path() const { return path_; }

private:
    QTemporaryDir dir_;
    std::string path_;
};

// 0 when the batch went through, else the code of the error that stopped it.
int renameCode(const Names& oldNames, const Names& newNames) {
    try {
        RenameFiles(oldNames, newNames);
        return 0;
    } catch (const EInOutError& e) {
        return e.code();
    }
}

std::string printable(const Names& names) {
    char* text = QTest::toString(names);
    std::string out = text;
    delete[] text;
    return out;
}

// A file system that folds case, played over the real one: a name that no
// entry has finds the entry that differs from it in letter case only, as FAT
// and exFAT find it, under the same inode. Every step happens for real.
class FoldingMover : public FakeMover {
public:
    explicit FoldingMover(int mode) : FakeMover(mode), mode_(mode) {}

protected:
    int sysRenameNoReplace(const char* from, const char* to) override {
        if (mode_ == native && folded(to) != to) return EEXIST;
        return FakeMover::sysRenameNoReplace(from, to);
    }
    int sysLstat(const char* name, struct stat* st) override {
        return FileMover::sysLstat(folded(name).c_str(), st);
    }
    int sysLink(const char* from, const char* to) override {
        if (folded(to) != to) return EEXIST;
        return FakeMover::sysLink(from, to);
    }
    int sysRename(const char* from, const char* to) override {
        // A rename onto a name that folds to another file would replace it.
        if (folded(to) != to && folded(to) != from) return EEXIST;
        return FakeMover::sysRename(from, to);
    }

public:
    // The entry `name` finds: itself when it is there, else the first entry
    // equal to it but for ASCII case.
    static std::string folded(const std::string& name) {
        if (quill::platform::entryExists(name)) return name;
        for (const auto& [entry, shown] : folderEntries(".")) {
            if (entry.size() != name.size()) continue;
            bool same = true;
            for (size_t i = 0; i < name.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(entry[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            if (same) return entry;
        }
        return name;
    }

private:
    int mode_;
};

// Sets the immutable flag on a file and clears it again, so that the system
// itself refuses to rename it, also for root.
class ImmutableFile {
public:
    explicit ImmutableFile(std::string name)
        : name_(std::move(name)), set_(changeInodeFlags(name_, immutableFlag, 0)) {}
    ~ImmutableFile() {
        if (set_) changeInodeFlags(name_, 0, immutableFlag);
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool isSet() const { return set_; }

private:
    std::string name_;
    bool set_;
};

} // namespace

class TestRename : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void roadOfOneUse();
    void batch_data();
    void batch();
    void failureMidBatch_data();
    void failureMidBatch();
    void stoppedMidBatch_data();
    void stoppedMidBatch();
    void unreadableFolder();
    void fileSystems_data();
    void fileSystems();
    void caseOnly_data();
    void caseOnly();
    void caseOnlyOnCard_data();
    void caseOnlyOnCard();
    void linkTakenBack_data();
    void linkTakenBack();
    void refusedBySystem_data();
    void refusedBySystem();
    void errorCodes_data();
    void errorCodes();
    void noErrnoBorrowsAMessage();
    void randomBatches();

private:
    // The whole temporary tree, which holds nothing but the working folder.
    Names tree() const { return snapshot(root_); }
    Names inWork(const Names& entries) const {
        Names out = withPrefix("work/", entries);
        out.push_back("work/");
        std::sort(out.begin(), out.end());
        return out;
    }

    std::unique_ptr<TempTree> tmp_;
    std::string root_;
    std::string home_;
};

// Each test works in root/work, a fresh folder with a parent of its own, so
// that anything leaving the working folder shows.
void TestRename::init() {
    const std::string cwd = currentDir();
    QVERIFY(!cwd.empty());
    home_ = cwd;
    tmp_ = std::make_unique<TempTree>();
    QVERIFY(tmp_->isValid());
    root_ = tmp_->path();
    const std::string work = root_ + "/work";
    QVERIFY(makeFolder(work));
    QVERIFY(enterFolder(work));
}

void TestRename::cleanup() {
    QVERIFY(enterFolder(home_));
    tmp_.reset();
}

void TestRename::roadOfOneUse() {
    QVERIFY(makeAll({"a_12_b_3.jpg", "notes.txt"}));
    const Names listed = {"a_12_b_3.jpg"};
    const Names lines = quill::naming::BuildPreview(listed, quill::naming::NameInputs{}).lines;
    QCOMPARE(lines, Names{"k012_3.jpg"});
    RenameFiles(listed, lines);
    const Names after = {"k012_3.jpg=a_12_b_3.jpg", "notes.txt=notes.txt"};
    QCOMPARE(snapshot(), after);
    // The second press pairs the refreshed list with the same lines.
    RenameFiles({"k012_3.jpg"}, lines);
    QCOMPARE(snapshot(), after);
}

void TestRename::batch_data() {
    QTest::addColumn<Names>("setup");
    QTest::addColumn<Names>("oldNames");
    QTest::addColumn<Names>("newNames");
    QTest::addColumn<int>("code");
    QTest::addColumn<Names>("after");

    const Names abc = {"a", "b", "c"};
    QTest::newRow("empty list") << abc << Names{} << Names{"x", "y"} << 0
                                << Names{"a=a", "b=b", "c=c"};
    QTest::newRow("all renamed") << abc << abc << Names{"x", "y", "z"} << 0
                                 << Names{"x=a", "y=b", "z=c"};
    QTest::newRow("more lines than files")
        << abc << Names{"a", "b"} << Names{"x", "y", "z"} << 0 << Names{"c=c", "x=a", "y=b"};
    // One line deleted by hand: the later files take the lines meant for the
    // next ones, and the first file without a line stops the batch.
    QTest::newRow("fewer lines") << abc << abc << Names{"y", "z"} << 3
                                 << Names{"c=c", "y=a", "z=b"};
    QTest::newRow("no lines") << abc << abc << Names{} << 3 << Names{"a=a", "b=b", "c=c"};
    QTest::newRow("empty line") << abc << abc << Names{"x", "", "z"} << 3
                                << Names{"b=b", "c=c", "x=a"};
    QTest::newRow("equal lines") << abc << abc << Names{"x", "x", "y"} << 183
                                 << Names{"b=b", "c=c", "x=a"};
    QTest::newRow("taken by an unlisted file")
        << Names{"a", "notes.txt"} << Names{"a"} << Names{"notes.txt"} << 183
        << Names{"a=a", "notes.txt=notes.txt"};
    QTest::newRow("taken by a folder")
        << Names{"a", "sub/"} << Names{"a"} << Names{"sub"} << 183 << Names{"a=a", "sub/"};
    QTest::newRow("chain upward") << Names{"1.jpg", "2.jpg", "3.jpg"}
                                  << Names{"1.jpg", "2.jpg", "3.jpg"}
                                  << Names{"2.jpg", "3.jpg", "4.jpg"} << 183
                                  << Names{"1.jpg=1.jpg", "2.jpg=2.jpg", "3.jpg=3.jpg"};
    QTest::newRow("chain stops at a later file")
        << abc << abc << Names{"x", "c", "b"} << 183 << Names{"b=b", "c=c", "x=a"};
    QTest::newRow("chain downward")
        << Names{"1.jpg", "2.jpg", "3.jpg"} << Names{"1.jpg", "2.jpg", "3.jpg"}
        << Names{"0.jpg", "1.jpg", "2.jpg"} << 0
        << Names{"0.jpg=1.jpg", "1.jpg=2.jpg", "2.jpg=3.jpg"};
    QTest::newRow("swap") << Names{"a", "b"} << Names{"a", "b"} << Names{"b", "a"} << 183
                          << Names{"a=a", "b=b"};
    QTest::newRow("source removed after the listing")
        << Names{"a", "c"} << abc << Names{"x", "y", "z"} << 2 << Names{"c=c", "x=a"};
    QTest::newRow("second press before the refresh")
        << Names{"x=a", "y=b"} << Names{"a", "b"} << Names{"x", "y"} << 2 << Names{"x=a", "y=b"};
    QTest::newRow("listed twice") << Names{"a"} << Names{"a", "a"} << Names{"x", "y"} << 2
                                  << Names{"x=a"};
    QTest::newRow("identical name")
        << Names{"a", "b"} << Names{"a", "b"} << Names{"a", "y"} << 0 << Names{"a=a", "y=b"};
    QTest::newRow("identical name, file gone")
        << Names{"b"} << Names{"a", "b"} << Names{"a", "y"} << 2 << Names{"b=b"};
    QTest::newRow("folder listed") << Names{"a", "d/", "d/in=in"} << Names{"a", "d"}
                                   << Names{"x", "e"} << 0 << Names{"e/", "e/in=in", "x=a"};
    QTest::newRow("blanks kept") << Names{" a.jpg"} << Names{" a.jpg"} << Names{" b .jpg "} << 0
                                 << Names{" b .jpg = a.jpg"};
    QTest::newRow("not UTF-8") << Names{"\xff\xfe_1.jpg"} << Names{"\xff\xfe_1.jpg"}
                               << Names{"k\xe0\xe1\x80_1.jpg"} << 0
                               << Names{"k\xe0\xe1\x80_1.jpg=\xff\xfe_1.jpg"};
    QTest::newRow("name too long") << Names{"a", "b"} << Names{"a", "b"}
                                   << Names{"x", std::string(300, 'n')} << 3 << Names{"b=b", "x=a"};
    // A new name that is a path, or names a folder rather than a file, is
    // refused before the system sees it; earlier pairs stay done.
    const Names invalid = {"{root}/escaped.jpg",  "../escaped.jpg", "sub/b", "x/", ".", "..", "/",
                           std::string("y\0z", 3)};
    for (const auto& name : invalid)
        QTest::newRow(("invalid " + printable({name})).c_str())
            << Names{"a", "b", "sub/"} << Names{"a", "b"} << Names{"x", name} << 3
            << Names{"b=b", "sub/", "x=a"};
}

void TestRename::batch() {
    QFETCH(Names, setup);
    QFETCH(Names, oldNames);
    QFETCH(Names, newNames);
    QFETCH(int, code);
    QFETCH(Names, after);
    QVERIFY(makeAll(setup));
    for (auto& n : newNames)
        if (n.rfind("{root}", 0) == 0) n = root_ + n.substr(6);
    QCOMPARE(renameCode(oldNames, newNames), code);
    QCOMPARE(tree(), inWork(after));
}

void TestRename::failureMidBatch_data() {
    QTest::addColumn<int>("failAt");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("first pair, access denied") << 0 << 5 << QByteArray("File access denied");
    QTest::newRow("second pair, sharing violation") << 1 << 32 << QByteArray("I/O error 32");
    QTest::newRow("third pair, file not found") << 2 << 2 << QByteArray("File not found");
    QTest::newRow("last pair, disk full") << 3 << 112 << QByteArray("I/O error 112");
    QTest::newRow("last pair, too many files") << 3 << 4 << QByteArray("Too many open files");
}

void TestRename::failureMidBatch() {
    QFETCH(int, failAt);
    QFETCH(int, code);
    QFETCH(QByteArray, message);
    const Names olds = {"a", "b", "c", "d"};
    const Names news = {"w", "x", "y", "z"};
    QVERIFY(makeAll(olds));
    FakeMover mover(FakeMover::native, FakeMover::Step::move, failAt, code);
    ScopedFake<FileMover> installed(mover);
    try {
        RenameFiles(olds, news);
        QFAIL("the batch went through");
    } catch (const EInOutError& e) {
        QCOMPARE(e.code(), code);
        QCOMPARE(QByteArray(e.what()), message);
    }
    QCOMPARE(mover.calls, failAt + 1);
    Names after;
    for (size_t k = 0; k < 4; ++k)
        after.push_back((k < static_cast<size_t>(failAt) ? news[k] : olds[k]) + "=" + olds[k]);
    std::sort(after.begin(), after.end());
    QCOMPARE(snapshot(), after);
}

void TestRename::stoppedMidBatch_data() {
    QTest::addColumn<int>("stopAfter");
    QTest::newRow("before the first pair") << 0;
    QTest::newRow("after the first pair") << 1;
    QTest::newRow("after the third pair") << 3;
    QTest::newRow("after the last pair") << 4;
}

// A stop asked while a file is being moved ends the batch after that file,
// as a refusal there would, but without an error: the pairs before it
// renamed, the rest not touched.
void TestRename::stoppedMidBatch() {
    QFETCH(int, stopAfter);
    const Names olds = {"a", "b", "c", "d"};
    const Names news = {"w", "x", "y", "z"};
    QVERIFY(makeAll(olds));
    quill::platform::Progress progress;
    struct StoppingMover : FileMover {
        quill::platform::Progress* progress = nullptr;
        int stopAfter = 0;
        int calls = 0;
        int moveFile(const std::string& from, const std::string& to) override {
            const int result = FileMover::moveFile(from, to);
            if (++calls == stopAfter) progress->requestStop();
            return result;
        }
    } mover;
    mover.progress = &progress;
    mover.stopAfter = stopAfter;
    if (stopAfter == 0) progress.requestStop();
    ScopedFake<FileMover> installed(mover);
    QCOMPARE(RenameFiles(olds, news, &progress), size_t(stopAfter));
    QCOMPARE(mover.calls, stopAfter);
    QCOMPARE(progress.total(), size_t(4));
    QCOMPARE(progress.done(), size_t(stopAfter));
    Names after;
    for (size_t k = 0; k < 4; ++k)
        after.push_back((k < static_cast<size_t>(stopAfter) ? news[k] : olds[k]) + "=" + olds[k]);
    std::sort(after.begin(), after.end());
    QCOMPARE(snapshot(), after);
}

// One move on each kind of file system the mover meets, every step real.
// A folder the user may write but not read renames as any other: that it
// cannot be opened to be synced is no failure, and an empty list renames
// nothing and reports nothing.
void TestRename::unreadableFolder() {
    QVERIFY(makeAll({"a"}));
    QVERIFY(quill::testing::setMode(root_, 0755));
    QVERIFY(quill::testing::setMode(root_ + "/work", 0333));
    const int status = quill::testing::runInUnprivilegedChild([&] {
        try {
            if (RenameFiles({}, {}) != 0) return 2;
            if (RenameFiles({"a"}, {"b"}) != 1) return 3;
        } catch (const EInOutError&) {
            return 4;
        }
        return 0;
    });
    QVERIFY(quill::testing::setMode(root_ + "/work", 0755));
    if (status < 0) QFAIL("no child without privileges");
    QCOMPARE(status, 0);
    QCOMPARE(snapshot(), Names{"b=a"});
}

void TestRename::fileSystems_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<Names>("setup");
    QTest::addColumn<std::string>("to");
    QTest::addColumn<int>("code");
    QTest::addColumn<Names>("after");
    struct Case {
        const char* name;
        Names setup;
        std::string to;
        int code;
        Names after;
    };
    const Case cases[] = {
        {"free name", {"a=1"}, "b", 0, {"b=1"}},
        {"name taken", {"a=1", "b=2"}, "b", 183, {"a=1", "b=2"}},
        {"name taken by a hard link of the file", {"a=1", "b&a"}, "b", 183, {"a=1", "b=1"}},
        // Where case is not folded, a name that differs in case only is
        // another file, or another link of the same one.
        {"name differing in case taken", {"a=1", "A=2"}, "A", 183, {"A=2", "a=1"}},
        {"name differing in case taken by a hard link", {"a=1", "A&a"}, "A", 183, {"A=1", "a=1"}},
        {"name taken by a folder", {"a=1", "b/"}, "b", 183, {"a=1", "b/"}},
        {"name taken by a dangling link", {"a=1", "b@nowhere"}, "b", 183, {"a=1", "b@nowhere"}},
        {"source gone", {"c=1"}, "b", 2, {"c=1"}},
        {"source gone, name taken", {"b=2"}, "b", 2, {"b=2"}},
        {"symbolic link moves itself", {"t=1", "a@t"}, "b", 0, {"b@t", "t=1"}},
        {"folder", {"a/", "a/in=1"}, "b", 0, {"b/", "b/in=1"}},
        {"empty name", {"a=1"}, "", 3, {"a=1"}},
        {"name too long", {"a=1"}, std::string(300, 'n'), 3, {"a=1"}},
    };
    for (int mode = 0; mode < FakeMover::modeCount; ++mode)
        for (const Case& c : cases)
            QTest::addRow("%s: %s", FakeMover::modeName(mode), c.name)
                << mode << c.setup << c.to << c.code << c.after;
}

void TestRename::fileSystems() {
    QFETCH(int, mode);
    QFETCH(Names, setup);
    QFETCH(std::string, to);
    QFETCH(int, code);
    QFETCH(Names, after);
    QVERIFY(makeAll(setup));
    FakeMover mover(mode);
    QCOMPARE(mover.moveFile("a", to), code);
    QCOMPARE(tree(), inWork(after));
    if (mode == FakeMover::native) {
        QCOMPARE(mover.links, 0);
        QCOMPARE(mover.plainRenames, 0);
    } else if (QByteArray(QTest::currentDataTag()).endsWith("free name")) {
        // The way taken: a link where there are links, the checked rename
        // where there are none.
        const bool hasLinks = mode == FakeMover::flagRefused || mode == FakeMover::noCall;
        QCOMPARE(mover.links, 1);
        QCOMPARE(mover.plainRenames, hasLinks ? 0 : 1);
    }
}

// Where the file system folds case, a new name that differs from the old in
// letter case only finds the old file itself: the rename changes the case in
// place. Any other file the new name finds is still a taken name.
void TestRename::caseOnly_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<Names>("setup");
    QTest::addColumn<std::string>("from");
    QTest::addColumn<std::string>("to");
    QTest::addColumn<int>("code");
    QTest::addColumn<Names>("after");
    struct Case {
        const char* name;
        Names setup;
        std::string from, to;
        int code;
        Names after;
    };
    const Case cases[] = {
        {"to lower case", {"IMG_1.JPG=1"}, "IMG_1.JPG", "img_1.jpg", 0, {"img_1.jpg=1"}},
        {"one letter", {"Scan.tif=1", "b=2"}, "Scan.tif", "scan.TIF", 0, {"b=2", "scan.TIF=1"}},
        {"another file in another case",
         {"a.jpg=1", "B.JPG=2"},
         "a.jpg",
         "b.jpg",
         183,
         {"B.JPG=2", "a.jpg=1"}},
        {"another link of the file", {"x=1", "IMG&x"}, "x", "img", 183, {"IMG=1", "x=1"}},
        {"a folder", {"DIR/"}, "DIR", "dir", 183, {"DIR/"}},
    };
    for (int mode = 0; mode < FakeMover::modeCount; ++mode)
        for (const Case& c : cases)
            QTest::addRow("%s: %s", FakeMover::modeName(mode), c.name)
                << mode << c.setup << c.from << c.to << c.code << c.after;
}

void TestRename::caseOnly() {
    QFETCH(int, mode);
    QFETCH(Names, setup);
    QFETCH(std::string, from);
    QFETCH(std::string, to);
    QFETCH(int, code);
    QFETCH(Names, after);
    QVERIFY(makeAll(setup));
    FoldingMover mover(mode);
    QCOMPARE(mover.moveFile(from, to), code);
    QCOMPARE(tree(), inWork(after));
}

// The same on real FAT and exFAT images: IMG_1.JPG becomes img_1.jpg, and
// B.JPG, which finds b.jpg, is refused as taken.
void TestRename::caseOnlyOnCard_data() {
    QTest::addColumn<std::string>("kind");
    QTest::newRow("FAT") << std::string("vfat");
    QTest::newRow("exFAT") << std::string("exfat");
}

void TestRename::caseOnlyOnCard() {
    QFETCH(std::string, kind);
    quill::testing::FatImage card(kind, root_ + "/card");
    if (!card.missing().isEmpty()) QSKIP(qPrintable(card.missing()));
    QVERIFY(enterFolder(root_ + "/card"));
    const quill::testing::FolderBack back(root_ + "/work");
    QVERIFY(makeAll({"IMG_1.JPG=a", "IMG_2.JPG=b", "b.jpg=c"}));
    QCOMPARE(renameCode({"IMG_1.JPG", "IMG_2.JPG"}, {"img_1.jpg", "B.JPG"}), 183);
    QCOMPARE(snapshot(), (Names{"IMG_2.JPG=b", "b.jpg=c", "img_1.jpg=a"}));
    // And back, each by its own spelling.
    QCOMPARE(renameCode({"img_1.jpg", "IMG_2.JPG"}, {"IMG_1.jpg", "img_2.jpg"}), 0);
    QCOMPARE(snapshot(), (Names{"IMG_1.jpg=a", "b.jpg=c", "img_2.jpg=b"}));
}

// After the new link is made, the old name cannot be removed: the new link
// goes again, seen to be the same file as the old name, so nothing changed;
// unless the old name is gone already.
void TestRename::linkTakenBack_data() {
    QTest::addColumn<int>("unlinkError");
    QTest::addColumn<bool>("removeFirst");
    QTest::addColumn<int>("code");
    QTest::addColumn<Names>("after");
    QTest::newRow("access denied") << EACCES << false << 5 << Names{"a=1"};
    QTest::newRow("busy") << EBUSY << false << 32 << Names{"a=1"};
    QTest::newRow("other error") << EDQUOT << false << EDQUOT << Names{"a=1"};
    QTest::newRow("removed meanwhile") << ENOENT << true << 0 << Names{"b=1"};
    // A share that removed the old name and lost its answer: the file is
    // under the new name only, so the move is done; taking the link back
    // would lose it.
    QTest::newRow("removed, answer lost") << EIO << true << 0 << Names{"b=1"};
    QTest::newRow("not removed, answer lost") << EIO << false << 1117 << Names{"a=1"};
}

void TestRename::linkTakenBack() {
    QFETCH(int, unlinkError);
    QFETCH(bool, removeFirst);
    QFETCH(int, code);
    QFETCH(Names, after);
    QVERIFY(make("a=1"));
    FakeMover mover(FakeMover::flagRefused);
    mover.unlinkOld = [&](const char* name) {
        if (removeFirst) removeEntry(name);
        return unlinkError;
    };
    QCOMPARE(mover.moveFile("a", "b"), code);
    QCOMPARE(snapshot(), after);
}

// A refusal by the system itself (an immutable file: even root may not
// rename it) reaches the caller on every way, with the file left alone.
void TestRename::refusedBySystem_data() {
    QTest::addColumn<int>("mode");
    for (int mode = 0; mode < FakeMover::modeCount; ++mode)
        QTest::newRow(FakeMover::modeName(mode)) << mode;
}

void TestRename::refusedBySystem() {
    QFETCH(int, mode);
    QVERIFY(make("a=1"));
    ImmutableFile locked("a");
    if (!locked.isSet()) QSKIP("this file system or user cannot make a file immutable");
    FakeMover mover(mode);
    ScopedFake<FileMover> installed(mover);
    QCOMPARE(renameCode({"a"}, {"b"}), 5);
    QCOMPARE(snapshot(), Names{"a=1"});
}

void TestRename::errorCodes_data() {
    QTest::addColumn<int>("err");
    QTest::addColumn<bool>("sourceMissing");
    QTest::addColumn<int>("code");
    const struct {
        const char* name;
        int err;
        bool missing;
        int code;
    } rows[] = {
        {"EEXIST", EEXIST, false, 183},
        {"ENOTEMPTY", ENOTEMPTY, false, 183},
        {"ENOENT, source gone", ENOENT, true, 2},
        {"ENOENT, source there", ENOENT, false, 3},
        {"ENAMETOOLONG", ENAMETOOLONG, false, 3},
        {"EILSEQ", EILSEQ, false, 3},
        {"EISDIR", EISDIR, false, 3},
        {"ENOTDIR", ENOTDIR, false, 3},
        {"EACCES", EACCES, false, 5},
        {"EPERM", EPERM, false, 5},
        {"EROFS", EROFS, false, 5},
        {"EBUSY", EBUSY, false, 32},
        {"ETXTBSY", ETXTBSY, false, 32},
        {"EIO", EIO, false, 1117},
        {"EDQUOT", EDQUOT, false, EDQUOT},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << r.err << r.missing << r.code;
}

void TestRename::errorCodes() {
    QFETCH(int, err);
    QFETCH(bool, sourceMissing);
    QFETCH(int, code);
    QCOMPARE(quill::platform::windowsErrorCode(err, sourceMissing), code);
}

// An errno without a Windows counterpart must not pass through as a number
// whose message tells another story.
void TestRename::noErrnoBorrowsAMessage() {
    const int meant[] = {ENOENT, ENAMETOOLONG, EILSEQ, EISDIR, ENOTDIR, EINVAL,
                         EACCES, EPERM,        EROFS,  EMFILE, ENFILE};
    for (int err = 1; err < 200; ++err) {
        const int code = quill::platform::windowsErrorCode(err, true);
        if (quill::ioErrorMessage(code).rfind("I/O error ", 0) == 0) continue;
        QVERIFY2(std::find(std::begin(meant), std::end(meant), err) != std::end(meant),
                 qPrintable(QStringLiteral("errno %1 reads as \"%2\"")
                                .arg(err)
                                .arg(quill::ioErrorMessage(code).c_str())));
    }
}

namespace {

// What a batch should do, worked out on a plain map of the folder.
struct Model {
    std::map<std::string, std::string> entries; // name -> how snapshot() shows it after the name

    int run(const Names& olds, const Names& news) {
        for (size_t k = 0; k < olds.size(); ++k) {
            const std::string& from = olds[k];
            const std::string to = k < news.size() ? news[k] : std::string();
            if (quill::naming::checkNewName(to) != 0) return 3;
            const auto source = entries.find(from);
            if (source == entries.end()) return 2;
            if (to == from) continue;
            if (entries.count(to)) return 183;
            entries[to] = source->second;
            entries.erase(from);
        }
        return 0;
    }
    Names shown() const {
        Names out;
        for (const auto& [name, rest] : entries)
            out.push_back(name + rest);
        return out;
    }
};

} // namespace

// Random batches against a real folder: the folder ends as the model says,
// and no content is ever lost, doubled or made up.
void TestRename::randomBatches() {
    std::uint32_t seed = 20240611;
    if (const char* s = std::getenv("QUILL_RENAME_SEED"))
        seed = std::uint32_t(std::strtoul(s, nullptr, 0));
    const int batches = 2000;
    const Names pool = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e", "\xff\xfe.jpg", "sub"};
    const Names fresh = {"n0.jpg", "n1.jpg", "n2"};
    const Names invalid = {"", ".", "..", "sub/x", "../p", "x/"};

    for (int batch = 0; batch < batches; ++batch) {
        std::mt19937 rng(seed + std::uint32_t(batch));
        auto pick = [&](const Names& from) {
            return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
        };
        auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };

        TempTree dir;
        QVERIFY(dir.isValid());
        const std::string& batchRoot = dir.path();
        const std::string work = batchRoot + "/work";
        QVERIFY(makeFolder(work));
        QVERIFY(enterFolder(work));

        Model model;
        Names contents;
        for (const auto& name : pool) {
            if (!chance(0.6)) continue;
            if (name == "sub") {
                QVERIFY(make("sub/"));
                model.entries[name] = "/";
                contents.push_back("/");
            } else {
                const std::string bytes = "#" + std::to_string(contents.size());
                QVERIFY(make(name + "=" + bytes));
                model.entries[name] = "=" + bytes;
                contents.push_back("=" + bytes);
            }
        }
        Names olds, news;
        const size_t oldCount = std::uniform_int_distribution<size_t>(0, 7)(rng);
        for (size_t k = 0; k < oldCount; ++k)
            olds.push_back(pick(pool));
        const size_t newCount = std::uniform_int_distribution<size_t>(0, 9)(rng);
        for (size_t k = 0; k < newCount; ++k) {
            const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
            if (kind < 4)
                news.push_back(pick(pool));
            else if (kind < 6)
                news.push_back(pick(fresh));
            else if (kind < 7 && !olds.empty())
                news.push_back(pick(olds)); // chains
            else if (kind < 8 && k < olds.size())
                news.push_back(olds[k]); // left as it was
            else if (kind < 9)
                news.push_back(pick(invalid));
            else
                news.push_back("n" + std::to_string(k) + ".jpg");
        }

        const int mode = batch % FakeMover::modeCount;
        FakeMover mover(mode);
        int code;
        {
            ScopedFake<FileMover> installed(mover);
            code = renameCode(olds, news);
        }
        const int expected = model.run(olds, news);
        const Names got = snapshot(batchRoot);
        Names want = withPrefix("work/", model.shown());
        want.push_back("work/");
        std::sort(want.begin(), want.end());
        Names gotContents;
        for (const auto& entry : snapshot())
            gotContents.push_back(entry.substr(entry.find_first_of("=/")));
        std::sort(gotContents.begin(), gotContents.end());
        std::sort(contents.begin(), contents.end());

        QVERIFY(enterFolder(home_));
        if (code != expected || got != want || gotContents != contents)
            QFAIL(qPrintable(QStringLiteral("seed %1, batch %2 (%3): old %4 new %5: code %6, "
                                            "expected %7; folder %8, expected %9")
                                 .arg(seed)
                                 .arg(batch)
                                 .arg(FakeMover::modeName(mode))
                                 .arg(printable(olds).c_str(), printable(news).c_str())
                                 .arg(code)
                                 .arg(expected)
                                 .arg(printable(got).c_str(), printable(want).c_str())));
    }
}

QTEST_GUILESS_MAIN(TestRename)
#include "tst_rename.moc"
