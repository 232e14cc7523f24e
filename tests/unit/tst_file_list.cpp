// The file list: what a listing takes from the working directory, its order,
// when it reads the directory, its failures, and the list box that shows it.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <stdexcept>

#include "app/widgets/file_list_box.h"
#include "filelist/case_folding.h"
#include "filelist/collation.h"
#include "filelist/file_list.h"
#include "filelist/mask.h"
#include "platform/dir_listing.h"
#include "platform/display_text.h"
#include "platform/errors.h"
#include "tests/support/disk.h"
#include "tests/support/fakes.h"
#include "tests/support/test_support.h"

using quill::EInOutError;
using quill::EListError;
using quill::app::TFileListBox;
using quill::filelist::allFilesMask;
using quill::filelist::Collation;
using quill::filelist::FileList;
using quill::filelist::imageMask;
using quill::platform::DirectorySystem;
using quill::platform::EntryType;
using quill::platform::EntryVisitor;
using quill::platform::ReadingEnd;
using quill::platform::ScopedFake;
using quill::testing::FakeDirectory;
using quill::testing::folderEntries;
using quill::testing::makeSymlink;
using quill::testing::removeEntry;
using quill::testing::setMode;
using quill::testing::writeFile;
using Names = std::vector<std::string>;

namespace {

// QString holds UTF-16; the result is its UTF-8 bytes, the form in which the list and the disk
// helpers take paths.
std::string path(const QTemporaryDir& dir) {
    return dir.path().toStdString();
}

// The name is raw bytes and need not be UTF-8. A failed QVERIFY2 marks the test as failed but
// returns from this helper alone, so the calling test still runs on to its own checks.
void touch(const QTemporaryDir& dir, const std::string& name) {
    const std::string full = path(dir) + "/" + name;
    QVERIFY2(writeFile(full, {}), full.c_str());
}

// QTemporaryDir cannot see names that are not UTF-8; take the files away first.
void removeFiles(const std::string& dir) {
    // Entries shown as "/" are passed over here and stay for QTemporaryDir to remove.
    for (const auto& [name, shown] : folderEntries(dir))
        if (shown != "/") removeEntry(dir + "/" + name);
}

// Counting from 1000 keeps the numbers at four digits for up to 9000 names, so sorting them
// character by character also gives number order: numbered(150) runs from n1000.jpg to n1149.jpg.
Names numbered(int n) {
    Names names;
    for (int i = 0; i < n; ++i)
        names.push_back("n" + std::to_string(1000 + i) + ".jpg");
    return names;
}

} // namespace

// Each test, and each row of a table, runs between its own init() and cleanup(), so it starts with
// an empty temporary folder. Most tests make real files there; where a fault or an exact count of
// calls is needed, a FakeDirectory is installed for the scope of the test and the list reads
// through it.
class TestFileList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Qt Test calls the function ending in _data once to fill the table, then runs the test of the
    // same name once for each row, with init() and cleanup() around every run.
    void listing_data();
    void listing();
    void untypedEntries_data();
    void untypedEntries();
    void stopped_data();
    void stopped();
    void patterns_data();
    void patterns();
    void exactBytes();
    void sortOrder_data();
    void sortOrder();
    void caseFoldingAsUnicode();
    void listedInSortedOrder();
    void readsOnlyWhenShownAndChanged();
    void toggleMasks();
    void workingDirectoryMadeCurrent();
    void workingDirectoryGone();
    void workingDirectoryRefused();
    void readingRefused();
    void readingBroken_data();
    void readingBroken();
    void busyAndIdle_data();
    void busyAndIdle();
    void idleAfterBrokenListing();
    void itemOutOfBounds();

    void boxFirstListingAtShow();
    void boxShowsDecodedNamesAndRefreshes();
    void boxLineHeightFollowsFont();
    void boxWaitPointer();
    void boxShowError();

private:
    // Held by pointer because one test object serves all the tests, while the folder has to be
    // made and removed anew for each.
    std::unique_ptr<QTemporaryDir> dir_;
    // The current directory as it was before the test; cleanup() returns to it, and some tests do
    // so midway to prove that the list changes back by itself.
    QString startDir_;
};

// The current directory is process-wide state, so it is noted before the test can list anything.
void TestFileList::init() {
    startDir_ = QDir::currentPath();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestFileList::cleanup() {
    // Listings make the temporary folder current; leave it before it goes.
    QVERIFY(QDir::setCurrent(startDir_));
    // The files go while the folder's path is still known; reset() then removes the folder with
    // whatever is left in it.
    removeFiles(path(*dir_));
    dir_.reset();
}

// The folder every case of the table lists: files of each kind the listing
// must take or skip.
void TestFileList::listing_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<Names>("expected");
    // Besides the names the mask does not match, this leaves out two that it does: the folder
    // sub.jpg and dirlink.jpg, which leads to it. Names that begin with a dot are skipped too, but
    // a link that leads nowhere is listed.
    QTest::newRow("image mask") << QString(imageMask)
                                << Names{"b.tif", "dangling.jpg", "link.jpg", "photo.JPG",
                                         "readonly.jpg"};
    // README is taken although it has no dot. photo.jpeg comes before photo.JPG because case is
    // ignored and "e" sorts before "g".
    QTest::newRow("all files") << QString(allFilesMask)
                               << Names{"b.tif",      "dangling.jpg", "link.jpg", "notes.txt",
                                        "photo.jpeg", "photo.JPG",    "README",   "readonly.jpg"};
    // Both patterns match the same four names, since matching ignores case, and each match adds an
    // item: 4 names x 2 patterns = 8 items, with equal names side by side after sorting.
    QTest::newRow("a file matched twice is listed twice")
        << "*.jpg;*.JPG" << Names{"dangling.jpg", "dangling.jpg", "link.jpg",     "link.jpg",
                                  "photo.JPG",    "photo.JPG",    "readonly.jpg", "readonly.jpg"};
}

void TestFileList::listing() {
    QFETCH(QString, mask);
    QFETCH(Names, expected);
    for (const char* name :
         {"photo.JPG", "b.tif", "notes.txt", "README", "photo.jpeg", ".h.jpg", ".hidden.tif"})
        touch(*dir_, name);
    touch(*dir_, "readonly.jpg");
    // A file without write permission must still be listed.
    QVERIFY(setMode(path(*dir_) + "/readonly.jpg", 0444));
    QVERIFY(QDir(dir_->path()).mkdir("sub.jpg"));
    const std::string base = path(*dir_) + "/";
    // The link targets are relative, so they are resolved from the folder that holds the links.
    QVERIFY(makeSymlink("photo.JPG", base + "link.jpg"));
    QVERIFY(makeSymlink("sub.jpg", base + "dirlink.jpg"));
    QVERIFY(makeSymlink("nowhere", base + "dangling.jpg"));

    // Showing first means that a mask which differs from the current one is applied by a new
    // listing inside setMask(), not by show().
    FileList list(path(*dir_));
    list.show();
    list.setMask(mask.toStdString());
    QCOMPARE(list.items(), expected);
    QCOMPARE(list.count(), int(expected.size()));
}

void TestFileList::untypedEntries_data() {
    QTest::addColumn<int>("files");
    // Three files make one pass of the loop that adds folders and links: 3 + 2 = 5 items and 3 + 4
    // = 7 look-ups.
    QTest::newRow("a few, looked up one by one") << 3;
    // Three hundred files make 30 passes: 300 + 60 = 360 items and 300 + 120 = 420 look-ups.
    QTest::newRow("many, looked up at once") << 300;
}

// A share that tells no entry's type (DT_UNKNOWN): every entry is looked up,
// many at once, and the listing is the one a typed reading gives.
void TestFileList::untypedEntries() {
    QFETCH(int, files);
    for (const auto& name : numbered(files))
        touch(*dir_, name);
    const std::string base = path(*dir_) + "/";
    // Each pass adds four entries that match both masks: a folder, a link to a folder, a link to a
    // file and a link to nothing. The last two belong in the listing. The first pass makes
    // sub0.jpg, the target of all the folder links.
    for (int i = 0; i < files; i += 10) {
        QVERIFY(QDir(dir_->path()).mkdir(QString("sub%1.jpg").arg(i)));
        QVERIFY(makeSymlink("sub0.jpg", base + "dirlink" + std::to_string(i) + ".jpg"));
        QVERIFY(makeSymlink("n1000.jpg", base + "link" + std::to_string(i) + ".jpg"));
        QVERIFY(makeSymlink("nowhere", base + "dangling" + std::to_string(i) + ".jpg"));
    }
    for (const char* mask : {imageMask, allFilesMask}) {
        // The reference listing has to be finished before the fake is installed, as it must come
        // from a reading that does tell the types. The fake goes out of scope at the end of each
        // pass, so the next mask starts with the real directory again.
        FileList typed(path(*dir_));
        typed.setMask(mask);
        typed.show();
        FakeDirectory fake;
        fake.untyped = true;
        ScopedFake<DirectorySystem> installed(fake);
        FileList untyped(path(*dir_));
        // The mask is set before show(), when setting it reads nothing. The look-ups counted below
        // therefore belong to a single listing.
        untyped.setMask(mask);
        untyped.show();
        QCOMPARE(untyped.items(), typed.items());
        // Rounded up to match the number of passes of the loop above: 3 files give 1, 300 give 30.
        const int tenths = (files + 9) / 10;
        QCOMPARE(untyped.count(), files + 2 * tenths); // the links to files, dangling or not
        // Every matching entry (the folders too) once, nothing else.
        QCOMPARE(fake.lookUps, files + 4 * tenths);
    }
}

void TestFileList::stopped_data() {
    QTest::addColumn<bool>("untyped");
    // The stop is asked for before the reading begins, so the listing ends in its first stage,
    // stage 0.
    QTest::newRow("while reading the folder") << false;
    // The stop is asked for once the names have been read, so the listing ends in stage 1, where
    // the types are looked up.
    QTest::newRow("while looking up the entries' types") << true;
}

// A listing asked to stop keeps the items of the last good one and tells
// nobody of new items; the next listing reads again.
void TestFileList::stopped() {
    QFETCH(bool, untyped);
    for (const auto& name : numbered(50))
        touch(*dir_, name);
    FileList list(path(*dir_));
    // This listing completes and gives the 50 items that the stopped ones must leave alone. It
    // comes before the fake, the progress and the callback are set up, so none of them sees it.
    list.show();
    const Names before = list.items();
    touch(*dir_, "new.jpg");
    FakeDirectory fake;
    fake.untyped = untyped;
    ScopedFake<DirectorySystem> installed(fake);
    quill::platform::Progress progress;
    int changed = 0;
    list.onItemsChanged = [&] { ++changed; };
    // The list hands its reading to this function instead of doing it directly. Calling it at once
    // with the test's own progress lets the test decide when the reading is told to stop.
    list.runReading = [&](const std::function<void(quill::platform::Progress*)>& read) {
        read(&progress);
    };
    if (untyped)
        fake.afterReading = [&] { progress.requestStop(); };
    else
        progress.requestStop();
    // False is how refresh() tells that it was stopped; no exception is thrown.
    QVERIFY(!list.refresh());
    QCOMPARE(list.items(), before);
    QCOMPARE(changed, 0);
    QCOMPARE(progress.stage(), untyped ? 1 : 0);
    // At most one step may be counted, which shows that the request was noticed at once and not
    // after going through the 50 names.
    QVERIFY(progress.done() <= 1);
    // Showing all files: the new mask stays although its listing stopped.
    list.setMask(allFilesMask);
    // The request on the shared progress still stands, so the listing that setMask() starts is
    // stopped as well. The mask is kept all the same, and the refresh below lists with it.
    QCOMPARE(list.mask(), std::string(allFilesMask));
    QCOMPARE(list.items(), before);

    // Without the function the list reads directly and no longer sees the progress on which the
    // stop was requested.
    list.runReading = {};
    QVERIFY(list.refresh());
    // The 50 numbered files and new.jpg, which the stopped listings had not let in.
    QCOMPARE(list.count(), 51);
    // The callback was set after the first show() and both stopped listings were silent, so this
    // one call comes from the refresh that completed.
    QCOMPARE(changed, 1);
}

// Matching alone, on names that need not exist.
void TestFileList::patterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("case ignored") << "*.jpg"
                                  << "PHOTO.JpG" << true;
    QTest::newRow("suffix only at the end") << "*.jpg"
                                            << "photo.jpg.txt" << false;
    QTest::newRow("longer extension") << "*.jpg"
                                      << "photo.jpeg" << false;
    QTest::newRow("star matches empty") << "*.jpg"
                                        << ".jpg" << true;
    // A pattern's ending ".*" also matches a name that has no dot, so "*.*" takes every name and
    // not just those with an extension.
    QTest::newRow("all: no dot") << "*.*"
                                 << "README" << true;
    QTest::newRow("star alone") << "*"
                                << "README" << true;
    // The same rule with a fixed stem: the whole ".*" may be missing, but anything that follows
    // the stem has to begin with a dot, which is why the next row fails on "photos".
    QTest::newRow("dot-star tail: no dot") << "photo.*"
                                           << "photo" << true;
    QTest::newRow("dot-star tail: other stem") << "photo.*"
                                               << "photos" << false;
    QTest::newRow("question mark one char") << "?.jpg"
                                            << "x.jpg" << true;
    QTest::newRow("question mark not two") << "?.jpg"
                                           << "xy.jpg" << false;
    QTest::newRow("question mark not none") << "?.jpg"
                                            << ".jpg" << false;
    // The letter is two bytes in UTF-8, so a question mark has to take a whole character and not a
    // byte.
    QTest::newRow("question mark one UTF-8 char") << "?.jpg"
                                                  << "é.jpg" << true;
    // The match must not settle on the first "b" and then expect "c" straight after it: the second
    // star can take "YYb" and leave the final "c" for the end of the pattern.
    QTest::newRow("stars in the middle") << "a*b*c"
                                         << "aXXbYYbc" << true;
    QTest::newRow("stars in the middle, no end") << "a*b*c"
                                                 << "aXXbYYbd" << false;
    // A blank in a pattern is an ordinary character and is not trimmed, so the name has to begin
    // with one too.
    QTest::newRow("blank kept") << " *.jpg"
                                << "photo.jpg" << false;
    QTest::newRow("blank kept, matching") << " *.jpg"
                                          << " photo.jpg" << true;
    // An empty pattern matches nothing. This matters because splitting a mask keeps its empty
    // parts.
    QTest::newRow("empty pattern") << ""
                                   << "photo.jpg" << false;
    QTest::newRow("exact name") << "readme"
                                << "README" << true;
    // Matching ignores case for ASCII letters but not for these Cyrillic ones, unlike sorting,
    // which treats both cases of them alike.
    QTest::newRow("non-ASCII exact") << "Я.jpg"
                                     << "я.jpg" << false;
}

void TestFileList::patterns() {
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    const quill::filelist::MaskPattern compiled(pattern.toStdString());
    QCOMPARE(compiled.matches(name.toStdString()), matches);
}

void TestFileList::exactBytes() {
    // The byte E9 is an accented e in Latin-1 but is not valid UTF-8 when a dot follows it. The
    // name has to come through the listing byte for byte, with no replacement character.
    const std::string latin1 = "caf\xe9.jpg";
    touch(*dir_, latin1);
    touch(*dir_, "Éclair.JPG");
    FileList list(path(*dir_));
    list.show();
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.item(0), std::string("caf\xe9.jpg"));
    QCOMPARE(list.item(1), std::string("Éclair.JPG"));
    // Empty parts are kept, between two semicolons and after the last one, so this mask splits
    // into four patterns, not two.
    QCOMPARE(quill::filelist::splitMask("*.jpg;;*.tif;"), (Names{"*.jpg", "", "*.tif", ""}));
}

void TestFileList::sortOrder_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<Names>("names");
    QTest::addColumn<Names>("expected");
    const char* locales[] = {"C.UTF-8", "C", "POSIX", "en_US.UTF-8", "ru_RU.UTF-8", "ru_RU.CP1251"};
    for (const char* loc : locales) {
        // The lambda returns a pointer because its deduced return type would drop the reference
        // that newRow() gives, and QTestData cannot be copied. The locale's name goes into the tag
        // to keep the rows apart.
        const auto row = [&](const char* what) {
            return &QTest::newRow((std::string(loc) + ": " + what).c_str());
        };
        *row("digits one by one") << loc << Names{"img9.jpg", "img10.jpg"}
                                  << Names{"img10.jpg", "img9.jpg"};
        *row("case ignored") << loc << Names{"B.jpg", "a.jpg"} << Names{"a.jpg", "B.jpg"};
        *row("mixed case") << loc << Names{"C.jpg", "b.jpg", "A.jpg"}
                           << Names{"A.jpg", "b.jpg", "C.jpg"};
        *row("equal but for case: by bytes")
            << loc << Names{"a.jpg", "A.jpg", "a.jpg"} << Names{"A.jpg", "a.jpg", "a.jpg"};
        *row("long common beginning")
            << loc << Names{"photographsB.jpg", "photographsA.jpg", "photographsc.jpg"}
            << Names{"photographsA.jpg", "photographsB.jpg", "photographsc.jpg"};
        *row("short names") << loc << Names{"ab", "abc", "a"} << Names{"a", "ab", "abc"};
        *row("stray byte, stable") << loc << Names{"caf\xe9.jpg", "cafe.jpg", "caf\xe8.jpg"}
                                   << Names{"cafe.jpg", "caf\xe8.jpg", "caf\xe9.jpg"};
        // Also where the locale knows no letters beyond ASCII (C, POSIX).
        *row("Cyrillic, case ignored") << loc << Names{"Яблоко.jpg", "Банан.jpg", "арбуз.jpg"}
                                       << Names{"арбуз.jpg", "Банан.jpg", "Яблоко.jpg"};
        // (cp1251 has no Greek: the locale gives those letters no order.)
        if (std::string(loc) != "ru_RU.CP1251")
            *row("Greek, every case form") << loc << Names{"Σβ.jpg", "ςα.jpg", "σγ.jpg"}
                                           << Names{"ςα.jpg", "Σβ.jpg", "σγ.jpg"};
    }
    // These locales order the letters by code point once case is folded: ä (U+00E4), then а, б, в
    // (U+0430 to U+0432). Where the letters are equal the next character decides, so Б.jpg comes
    // before б2.jpg, as "." is less than "2".
    for (const char* loc : {"C", "POSIX", "C.UTF-8"})
        QTest::newRow((std::string(loc) + ": letters beyond ASCII, case ignored").c_str())
            << loc << Names{"Ä2.jpg", "ä.jpg", "Б.jpg", "В.jpg", "а.jpg", "б2.jpg"}
            << Names{"ä.jpg", "Ä2.jpg", "а.jpg", "Б.jpg", "б2.jpg", "В.jpg"};
    // Names written in the locale's own code page, read in it: Яблоко,
    // Банан, арбуз, ёлка, Жук in cp1251, and the same names in UTF-8 among them.
    QTest::newRow("ru_RU.CP1251: cp1251 names, alphabetical, case ignored")
        << "ru_RU.CP1251"
        << Names{"\xdf\xe1\xeb\xee\xea\xee.jpg", "\xc1\xe0\xed\xe0\xed.jpg",
                 "\xe0\xf0\xe1\xf3\xe7.jpg", "\xb8\xeb\xea\xe0.jpg", "\xc6\xf3\xea.jpg"}
        << Names{"\xe0\xf0\xe1\xf3\xe7.jpg", "\xc1\xe0\xed\xe0\xed.jpg", "\xb8\xeb\xea\xe0.jpg",
                 "\xc6\xf3\xea.jpg", "\xdf\xe1\xeb\xee\xea\xee.jpg"};
    // One listing may hold names in both encodings. The middle name is Банан in cp1251 bytes, and
    // it has to fall between the two UTF-8 names by its letters, not by its bytes.
    QTest::newRow("ru_RU.CP1251: cp1251 and UTF-8 names together")
        << "ru_RU.CP1251" << Names{"Жаба.jpg", "\xc1\xe0\xed\xe0\xed.jpg", "арбуз.jpg"}
        << Names{"арбуз.jpg", "\xc1\xe0\xed\xe0\xed.jpg", "Жаба.jpg"};
    // Weights past the two-byte range (CJK, and beyond the BMP).
    QTest::newRow("C.UTF-8: wide characters by code point")
        << "C.UTF-8"
        << Names{"\xf0\x9f\x98\x80.jpg", "\xe6\x96\x87.jpg", "z.jpg", "\xe4\xb8\xad.jpg",
                 "\xc3\xa9.jpg"}
        << Names{"z.jpg", "\xc3\xa9.jpg", "\xe4\xb8\xad.jpg", "\xe6\x96\x87.jpg",
                 "\xf0\x9f\x98\x80.jpg"};
    // The literals are split before the digit because a hex escape takes in all the hex digits
    // that follow: "\xad2" would be read as one escape that is too large for a char.
    QTest::newRow("en_US.UTF-8: CJK after Latin") << "en_US.UTF-8"
                                                  << Names{"\xe6\x96\x87.jpg", "z.jpg",
                                                           "\xe4\xb8\xad"
                                                           "2.jpg",
                                                           "\xe4\xb8\xad"
                                                           "1.jpg"}
                                                  << Names{"z.jpg",
                                                           "\xe4\xb8\xad"
                                                           "1.jpg",
                                                           "\xe4\xb8\xad"
                                                           "2.jpg",
                                                           "\xe6\x96\x87.jpg"};
    // By code point the accented letter would come after all three plain initials. Here it counts
    // as an "e", so the second letters decide: c, g, z.
    QTest::newRow("en_US.UTF-8: accented letter with its base")
        << "en_US.UTF-8" << Names{"ezra.jpg", "éclair.jpg", "egg.jpg"}
        << Names{"éclair.jpg", "egg.jpg", "ezra.jpg"};
}

void TestFileList::sortOrder() {
    QFETCH(QString, locale);
    QFETCH(Names, names);
    QFETCH(Names, expected);
    // The result is tested before use because a locale that the system lacks gives none. The
    // temporary byte array lives until the end of this statement, which is long enough for the
    // call.
    const auto collation = Collation::named(locale.toLatin1().constData());
    if (!collation) {
        // ctest runs this with LOCPATH at the locales scripts/locales.sh compiled;
        // CI has the means to compile them, so there a missing one is a fault.
        if (qgetenv("CI") == "true") QFAIL("locale not installed, nor compiled into LOCPATH");
        // QSKIP returns from the test, so the sorting below always has a collation to work with.
        QSKIP("locale not installed");
    }
    // Sorts in place; the names are this run's own copy of the row's data.
    collation->sort(names);
    QCOMPARE(names, expected);
}

// The folding table against Qt's, for every character both know. Simple
// folding is not frozen: Unicode 15.1 gave U+1FD3 and U+1FE3 the simple folding
// of the letters they are canonically equivalent to (U+0390, U+03B0), and
// U+FB05 that of the ligature it full-folds as (U+FB06, both "st"). The table
// has 15.1's; a Qt older than that (6.4 on Debian 12 has Unicode 14) folds the
// three to themselves, so they are held to their 15.1 values instead.
void TestFileList::caseFoldingAsUnicode() {
    // These three are checked against fixed values here and left out of the comparison with Qt
    // below, whose answer for them depends on its version.
    const std::map<char32_t, char32_t> simpleSince15_1{
        {0x1FD3, 0x0390}, {0x1FE3, 0x03B0}, {0xFB05, 0xFB06}};
    for (const auto& [c, folded] : simpleSince15_1)
        QCOMPARE(unsigned(quill::filelist::simpleCaseFold(c)), unsigned(folded));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // A newer Qt may know characters the table's Unicode does not.
    const auto known = std::min(QChar::currentUnicodeVersion(), QChar::Unicode_15_1);
#else
    // With an older Qt its own version is the limit, so the characters it has not yet heard of are
    // not compared.
    const auto known = QChar::currentUnicodeVersion(); // older than the table's
#endif
    int differing = 0;
    // Goes through the whole code space, up to the last code point that Unicode allows.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const auto version = QChar::unicodeVersion(c);
        // Unassigned needs a test of its own: it is the lowest value of the enumeration, so the
        // comparison with the newest known version would let it through.
        if (version == QChar::Unicode_Unassigned || version > known ||
            simpleSince15_1.count(c) != 0)
            continue;
        // The count goes up only when the two foldings differ, because && stops at the first false
        // operand. The first five differences are printed; the rest are just counted, so a wrong
        // table does not flood the log.
        if (quill::filelist::simpleCaseFold(c) != QChar::toCaseFolded(c) && ++differing <= 5)
            qWarning("U+%04X folds to U+%04X, Qt says U+%04X", unsigned(c),
                     unsigned(quill::filelist::simpleCaseFold(c)),
                     unsigned(QChar::toCaseFolded(c)));
    }
    // Checked after the loop so that the report gives the full number of differences and not just
    // the first.
    QCOMPARE(differing, 0);
}

// The list itself, under the locale the test runs in.
void TestFileList::listedInSortedOrder() {
    // Case is ignored (A, b, C) and digits are compared one by one, which puts img10 before img9.
    const Names expected{"A.jpg", "b.jpg", "C.jpg", "img10.jpg", "img9.jpg", "x.tif"};
    // The files are made in reverse so that the order of their creation cannot pass for a sorted
    // listing.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it)
        touch(*dir_, *it);
    FileList list(path(*dir_));
    list.show();
    QCOMPARE(list.items(), expected);
}

void TestFileList::readsOnlyWhenShownAndChanged() {
    touch(*dir_, "a.jpg");
    touch(*dir_, "notes.txt");
    // With none of its faults switched on, the fake still lists the real folder and counts the
    // calls to change to it and to read it.
    FakeDirectory counting;
    ScopedFake<DirectorySystem> installed(counting);
    FileList list(path(*dir_));
    int changed = 0;
    list.onItemsChanged = [&] { ++changed; };

    // Before the list is shown, neither call may touch the directory, not even to make it current.
    // The mask is only remembered for the first listing.
    list.setMask(allFilesMask);
    list.refresh();
    QCOMPARE(counting.reads, 0);
    QCOMPARE(counting.changes, 0);
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.mask(), std::string(allFilesMask));
    QVERIFY(!list.shown());

    list.show();
    QVERIFY(list.shown());
    QCOMPARE(counting.reads, 1);
    QCOMPARE(list.items(), (Names{"a.jpg", "notes.txt"}));

    touch(*dir_, "b.jpg");
    // Setting the mask it already has reads nothing, so b.jpg stays unseen until the refresh
    // below.
    list.setMask(allFilesMask);
    QCOMPARE(counting.reads, 1);
    QCOMPARE(list.count(), 2);
    list.refresh();
    QCOMPARE(counting.reads, 2);
    QCOMPARE(list.count(), 3);
    // Masks are compared exactly although their patterns ignore case, so this one starts a
    // reading, and that drops notes.txt.
    list.setMask("*.JPG;*.TIF"); // differs only in case: a change all the same
    QCOMPARE(counting.reads, 3);
    QCOMPARE(list.items(), (Names{"a.jpg", "b.jpg"}));
    // One call for each completed listing: show(), the refresh after it and the last setMask().
    // The calls made before showing and the repeated mask add none.
    QCOMPARE(changed, 3);
}

// The show-all toggle: set mask, then refresh; back again gives the same list.
void TestFileList::toggleMasks() {
    for (const char* name : {"a.jpg", "b.tif", "c.png"})
        touch(*dir_, name);
    FakeDirectory counting;
    ScopedFake<DirectorySystem> installed(counting);
    FileList list(path(*dir_));
    list.show();
    const Names images = list.items();
    QCOMPARE(images, (Names{"a.jpg", "b.tif"}));
    list.setMask(allFilesMask);
    list.refresh();
    QCOMPARE(list.items(), (Names{"a.jpg", "b.tif", "c.png"}));
    list.setMask(imageMask);
    list.refresh();
    QCOMPARE(list.items(), images);
    // One reading for show() and two for each toggle, as setMask() reads by itself and the refresh
    // reads again.
    QCOMPARE(counting.reads, 5);
}

void TestFileList::workingDirectoryMadeCurrent() {
    touch(*dir_, "a.jpg");
    FileList list(path(*dir_));
    QCOMPARE(list.workingDirectory(), path(*dir_));
    list.show();
    // Showing has already made the folder current. Leaving it proves that refresh() makes it
    // current again and does not rely on the earlier change.
    QVERIFY(QDir::setCurrent(startDir_));
    list.refresh();
    // The current path is reported with symbolic links resolved, so the folder's path has to be
    // resolved as well before the two can be equal.
    QCOMPARE(QDir::currentPath(), QDir(dir_->path()).canonicalPath());
}

void TestFileList::workingDirectoryGone() {
    touch(*dir_, "a.jpg");
    FileList list(path(*dir_));
    list.show();
    // The process steps out of the folder first, so that it is not removed while it is the current
    // directory.
    QVERIFY(QDir::setCurrent(startDir_));
    QVERIFY(dir_->remove());
    try {
        list.setMask(allFilesMask);
        // QFAIL returns from the test, so a call that wrongly succeeds cannot slip through to the
        // checks below.
        QFAIL("no error");
    } catch (const EInOutError& e) {
        QCOMPARE(e.code(), 2);
        QCOMPARE(std::string(e.what()), std::string("File not found"));
    }
    // After a failed listing the old items stay while the new mask is kept, so the two may
    // disagree until a listing succeeds.
    QCOMPARE(list.items(), Names{"a.jpg"});
    QCOMPARE(list.mask(), std::string(allFilesMask));
    // The failure is reported each time, not just the first: a plain refresh with an unchanged
    // mask throws too.
    QVERIFY_THROWS_EXCEPTION(EInOutError, list.refresh());
    QCOMPARE(list.items(), Names{"a.jpg"});
}

void TestFileList::workingDirectoryRefused() {
    touch(*dir_, "a.jpg");
    FileList list(path(*dir_));
    list.show();
    // The fake comes in after a good listing, so there is an item that the refused refresh could
    // wrongly drop.
    FakeDirectory refusing;
    refusing.changeError = EACCES;
    ScopedFake<DirectorySystem> installed(refusing);
    try {
        list.refresh();
        QFAIL("no error");
    } catch (const EInOutError& e) {
        QCOMPARE(e.code(), 5);
        QCOMPARE(std::string(e.what()), std::string("File access denied"));
    }
    // When the folder cannot be made current the reading is not even tried; otherwise the names of
    // some other directory could be taken for this one's.
    QCOMPARE(refusing.reads, 0);
    QCOMPARE(list.items(), Names{"a.jpg"});
}

// A reading the system refuses (the folder may not be listed) lists nothing
// and is no error.
void TestFileList::readingRefused() {
    FakeDirectory fake;
    fake.fake = true;
    // With the fake switched on the names come from this list and not from the disk. z.jpg would
    // match, so an empty result shows that the refusal was heeded.
    fake.entries = {"z.jpg"};
    // Refusing to open the folder is kept apart from breaking off a reading already begun: the
    // first gives an empty list, the second throws, as readingBroken() shows.
    fake.refuseError = EACCES;
    ScopedFake<DirectorySystem> installed(fake);
    FileList list(path(*dir_));
    list.show();
    QCOMPARE(list.count(), 0);
}

void TestFileList::readingBroken_data() {
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // The first number is how many names are handed out before the reading fails. An error with no
    // text of its own is reported by its code.
    QTest::newRow("EIO before the first name") << 0 << EIO << 1117 << "I/O error 1117";
    QTest::newRow("EIO after one name") << 1 << EIO << 1117 << "I/O error 1117";
    QTest::newRow("EACCES after two") << 2 << EACCES << 5 << "File access denied";
    // All three names have been handed out here, yet an error at the very end still makes the
    // whole reading fail.
    QTest::newRow("ENOENT after the last") << 3 << ENOENT << 2 << "File not found";
}

// A reading that breaks part-way fails with the system's code, and the list
// keeps the items of its last good listing, as when the folder cannot be made
// current: a partial batch never passes for the whole.
void TestFileList::readingBroken() {
    QFETCH(int, after);
    QFETCH(int, error);
    QFETCH(int, code);
    QFETCH(QString, message);
    FakeDirectory fake;
    fake.fake = true;
    fake.entries = {"a.jpg", "b.jpg"};
    ScopedFake<DirectorySystem> installed(fake);
    FileList list(path(*dir_));
    int changed = 0;
    list.onItemsChanged = [&] { ++changed; };
    // A good listing first, so that there are items to keep when the next reading breaks.
    list.show();
    QCOMPARE(list.items(), (Names{"a.jpg", "b.jpg"}));

    // None of the new names is among the old ones, so a single one let in from the partial reading
    // would show up in the items.
    fake.entries = {"z.jpg", "x.jpg", "y.jpg"};
    fake.breakError = error;
    fake.breakAfter = size_t(after);
    try {
        list.setMask(allFilesMask);
        QFAIL("no error");
    } catch (const EInOutError& e) {
        QCOMPARE(e.code(), code);
        QCOMPARE(QString::fromStdString(e.what()), message);
    }
    QCOMPARE(list.items(), (Names{"a.jpg", "b.jpg"}));
    QCOMPARE(list.mask(), std::string(allFilesMask));
    // The one call comes from show(); the broken listing announces nothing.
    QCOMPARE(changed, 1);

    // The first listing of the box, at its showing, reports it the same way.
    TFileListBox box(nullptr, path(*dir_));
    std::string shown;
    // The box passes the failure on as an exception pointer, and rethrowing it is the way to get
    // back to its type and message.
    box.onShowError = [&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const EInOutError& refused) {
            shown = refused.what();
        }
    };
    // The fake is still installed and still set to break, so the first listing of the box meets
    // the same failure.
    box.show();
    QCOMPARE(QString::fromStdString(shown), message);
    QCOMPARE(box.model()->rowCount(), 0);
}

void TestFileList::busyAndIdle_data() {
    QTest::addColumn<int>("names");
    QTest::addColumn<QString>("expected");
    QTest::newRow("50") << 50 << "changed";
    // The busy callbacks start above 100 matching names: exactly 100 is still quiet and 101 is
    // not.
    QTest::newRow("100") << 100 << "changed";
    QTest::newRow("101") << 101 << "busy changed idle";
    QTest::newRow("150") << 150 << "busy changed idle";
}

void TestFileList::busyAndIdle() {
    QFETCH(int, names);
    QFETCH(QString, expected);
    FakeDirectory fake;
    fake.fake = true;
    fake.entries = numbered(names);
    // With 100 names this makes 101 entries in the folder, so a threshold that counted all the
    // entries would give a different result for that row.
    fake.entries.push_back("notes.txt"); // not taken: does not count
    ScopedFake<DirectorySystem> installed(fake);
    FileList list(path(*dir_));
    QStringList calls;
    list.onBusy = [&] { calls << "busy"; };
    list.onIdle = [&] { calls << "idle"; };
    list.onItemsChanged = [&] { calls << "changed"; };
    list.show();
    // The order matters as well: the new items are announced while the list is still busy, and
    // idle comes last.
    QCOMPARE(calls.join(' '), expected);
    QCOMPARE(list.count(), names);
}

void TestFileList::idleAfterBrokenListing() {
    FakeDirectory fake;
    fake.fake = true;
    fake.entries = numbered(150);
    // The exception comes after all 150 names, when busy has already been reported. It is not an
    // EInOutError, so the list has to report idle whatever type of exception passes through.
    fake.throwAtEnd = true;
    ScopedFake<DirectorySystem> installed(fake);
    FileList list(path(*dir_));
    QStringList calls;
    list.onBusy = [&] { calls << "busy"; };
    list.onIdle = [&] { calls << "idle"; };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, list.show());
    QCOMPARE(calls.join(' '), QString("busy idle"));
}

void TestFileList::itemOutOfBounds() {
    touch(*dir_, "a.jpg");
    FileList list(path(*dir_));
    list.show();
    QCOMPARE(list.item(0), std::string("a.jpg"));
    // The nearest wrong index on either side of a list with one item, whose valid index is 0.
    for (int i : {-1, 1}) {
        try {
            (void)list.item(i);
            QFAIL("no error");
        } catch (const EListError& e) {
            // The message carries the index that was asked for, the negative one with its sign.
            QCOMPARE(std::string(e.what()), "List index out of bounds (" + std::to_string(i) + ")");
        }
    }
}

void TestFileList::boxFirstListingAtShow() {
    touch(*dir_, "a.jpg");
    TFileListBox box(nullptr, path(*dir_));
    // The mask can be set on the list inside the box before showing; nothing is read until the box
    // appears.
    box.list().setMask(allFilesMask);
    QCOMPARE(box.model()->rowCount(), 0);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.model()->rowCount(), 1);
    QCOMPARE(box.selectionMode(), QAbstractItemView::SingleSelection);
    // Showing again (after a hide) does not list again.
    touch(*dir_, "b.jpg");
    // Hiding and showing leaves the old listing in place, so b.jpg does not appear; an explicit
    // refresh is needed for that.
    box.hide();
    box.show();
    QCOMPARE(box.model()->rowCount(), 1);
}

void TestFileList::boxShowsDecodedNamesAndRefreshes() {
    touch(*dir_, "caf\xe9.jpg");
    touch(*dir_, "Éclair.jpg");
    TFileListBox box(nullptr, path(*dir_));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QAbstractItemModel& model = *box.model();
    QCOMPARE(model.rowCount(), 2);
    const QString first = model.index(0, 0).data().toString();
    // A byte that is not valid UTF-8 is shown as the character at escapeBase plus the byte's
    // value, here E9, so it can be turned back into the same byte.
    QCOMPARE(first, QString("caf") + QChar(quill::platform::escapeBase + 0xE9) + ".jpg");
    // The text on display has to lead back to the exact name on disk, or the file could not be
    // opened from it.
    QCOMPARE(quill::platform::encodeFromDisplay(first.toStdU16String()),
             std::string("caf\xe9.jpg"));
    QCOMPARE(model.index(1, 0).data().toString(), QString("Éclair.jpg"));
    // The rows carry text alone, with no icon.
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());

    // A row is selected before the refresh to show that the selection does not survive it. The new
    // a.jpg moves the other rows down, and a selection kept by row number would then point at
    // another file.
    box.setCurrentIndex(model.index(1, 0));
    QVERIFY(box.selectionModel()->hasSelection());
    touch(*dir_, "a.jpg");
    box.list().refresh();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0, 0).data().toString(), QString("a.jpg"));
    QVERIFY(!box.selectionModel()->hasSelection());
}

void TestFileList::boxLineHeightFollowsFont() {
    for (const char* name : {"a.jpg", "b.jpg"})
        touch(*dir_, name);
    TFileListBox box(nullptr, path(*dir_));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Two sizes in one box, so a height worked out once and then kept would fail on the second
    // pass.
    for (int pixels : {13, 24}) {
        QFont font = box.font();
        font.setPixelSize(pixels);
        box.setFont(font);
        // The view normally puts its layout off until later; this does it now, so the rectangles
        // read below are those of the new font.
        box.doItemsLayout();
        const QRect second = box.visualRect(box.model()->index(1, 0));
        QCOMPARE(second.height(), QFontMetrics(font).height());
        // The distance between the tops of two neighbouring rows equals the height of one, so
        // there is no gap between them.
        QCOMPARE(second.top() - box.visualRect(box.model()->index(0, 0)).top(),
                 QFontMetrics(font).height());
    }
}

void TestFileList::boxWaitPointer() {
    // 150 names are above the count at which the list reports itself busy, so the wait pointer is
    // due.
    for (const auto& name : numbered(150))
        touch(*dir_, name);
    TFileListBox box(nullptr, path(*dir_));
    QList<int> shapes;
    // The pointer is there only during the listing, so it is sampled as the model resets; -1
    // stands for no override pointer.
    connect(box.model(), &QAbstractItemModel::modelReset, this, [&] {
        const QCursor* cursor = QApplication::overrideCursor();
        shapes << (cursor ? int(cursor->shape()) : -1);
    });
    QVERIFY(!QApplication::overrideCursor());
    box.show();
    QCOMPARE(box.model()->rowCount(), 150);
    // The list of one value checks two things: the model was reset once, and the wait pointer was
    // already up at that moment.
    QCOMPARE(shapes, QList<int>{int(Qt::WaitCursor)});
    QVERIFY(!QApplication::overrideCursor());
}

void TestFileList::boxShowError() {
    // This folder is never made, so the first listing fails when it tries to make it current.
    TFileListBox box(nullptr, path(*dir_) + "/gone");
    std::string message;
    // show() itself does not throw; the failure arrives through this callback.
    box.onShowError = [&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const EInOutError& error) {
            message = error.what();
        }
    };
    box.show();
    QCOMPARE(message, std::string("File not found"));
    // The list counts as shown although its first listing failed, so later calls to refresh() or
    // setMask() do read the directory.
    QVERIFY(box.list().shown());
    QCOMPARE(box.model()->rowCount(), 0);
}

// The macro supplies main() with the QApplication that the widgets need. The .moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFileList)
#include "tst_file_list.moc"
