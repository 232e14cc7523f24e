// The prediction of the rename command's refusals: a table of batches, real
// batches run by RenameFiles in real folders, and the kept prediction against
// a whole replay after every change of one line.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "naming/folder_probe.h"
#include "naming/rename.h"
#include "naming/rename_check.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/text_files.h"
#include "tests/support/fat_image.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/test_support.h"

using quill::naming::FolderProbe;
using quill::naming::FolderRules;
using quill::naming::NameLength;
using quill::naming::predictRefusals;
using quill::naming::Refusal;
using quill::naming::RefusedPair;
using quill::naming::RenameCheck;
using quill::testing::enterFolder;
using quill::testing::folderEntries;
using quill::testing::makeFolder;
using quill::testing::makeNewFile;
using quill::testing::makeSymlink;
using quill::testing::removeEntry;
using quill::testing::removeTree;

namespace {

using Names = std::vector<std::string>;

const char* reasonName(Refusal r) {
    switch (r) {
    case Refusal::none:
        return "none";
    case Refusal::invalidName:
        return "invalid";
    case Refusal::nameTooLong:
        return "long";
    case Refusal::fileGone:
        return "gone";
    case Refusal::nameInFolder:
        return "inFolder";
    case Refusal::nameHeld:
        return "held";
    case Refusal::nameRenamedTo:
        return "renamedTo";
    case Refusal::invalidCharacter:
        return "character";
    case Refusal::accessDenied:
        return "denied";
    }
    return "?";
}

Names shown(const std::vector<RefusedPair>& refusals) {
    Names out;
    for (const RefusedPair& r : refusals)
        out.push_back(std::to_string(r.index) + ":" + std::to_string(r.code) + ":" +
                      reasonName(r.reason));
    return out;
}

std::string printable(const std::string& s) {
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out.size() > 40 ? out.substr(0, 12) + "...(" + std::to_string(s.size()) + ")" : out;
}

std::string printable(const Names& names) {
    std::string out = "{";
    for (size_t i = 0; i < names.size(); ++i)
        out += (i ? ", \"" : "\"") + printable(names[i]) + '"';
    return out + "}";
}

// A folder of names, asked like the system is asked.
struct Folder {
    std::set<std::string> names;
    mutable std::map<std::string, int> asked;
    quill::naming::NameExists exists() const {
        return [this](const std::string& name) {
            ++asked[name];
            return names.count(name) > 0;
        };
    }
};

// The seed of the random batches: QUILL_RENAME_CHECK_SEED, or the test's own.
std::uint32_t batchSeed(std::uint32_t own) {
    if (const char* s = std::getenv("QUILL_RENAME_CHECK_SEED"))
        return std::uint32_t(std::strtoul(s, nullptr, 0));
    return own;
}

// A random batch of the edit tests, drawn from seed + batch: the listed files
// f0 to f(n-1), 1 <= n <= 12, in random order, in a folder that also holds
// out0 and out1.
struct ListedBatch {
    ListedBatch(std::uint32_t seed, int batch) : rng(seed + std::uint32_t(batch)) {
        n = 1 + below(12);
        for (int k = 0; k < n; ++k)
            olds.push_back("f" + std::to_string(k));
        std::shuffle(olds.begin(), olds.end(), rng);
        folder.names.insert(olds.begin(), olds.end());
        folder.names.insert({"out0", "out1"});
    }
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(rng); }

    std::mt19937 rng;
    int n = 0;
    Names olds;
    Folder folder;
};

// What differs between the kept prediction and a whole replay over the folder
// as it now is; empty when nothing does.
std::string againstReplay(const RenameCheck& check, const Names& olds, const Names& lines,
                          const Folder& folder) {
    Folder replayed;
    replayed.names = folder.names;
    const std::vector<RefusedPair> want = predictRefusals(olds, lines, replayed.exists());
    const Names got = shown(check.refusals());
    if (got != shown(want)) return "kept " + printable(got) + ", replay " + printable(shown(want));
    if (check.refusedCount() != int(want.size()))
        return "kept count " + std::to_string(check.refusedCount()) + ", replay " +
               std::to_string(want.size());
    return {};
}

} // namespace

class TestRenameCheck : public QObject {
    Q_OBJECT
private slots:
    void batches_data();
    void batches();
    void agreesWithRename();
    void editsAgreeWithReplay();
    void splicesAgreeWithReplay();
    void readingAnswersLikeAsking();
    void editReachesWholeChain();
    void recheckName();
    void folderRules_data();
    void folderRules();
    void rulesOfFileSystems_data();
    void rulesOfFileSystems();
    void checkSpelling_data();
    void checkSpelling();
    void probeAgreesWithRename_data();
    void probeAgreesWithRename();
    void caseOnlyOnCard_data();
    void caseOnlyOnCard();
    void unwritableFolder();
};

Q_DECLARE_METATYPE(FolderRules)

void TestRenameCheck::batches_data() {
    QTest::addColumn<Names>("olds");
    QTest::addColumn<Names>("lines");
    QTest::addColumn<Names>("outside"); // entries of the folder that are not listed
    QTest::addColumn<Names>("gone");    // listed names no longer there
    QTest::addColumn<Names>("refused");

    const std::string l255(255, 'x'), l256(256, 'x'), l4096(4096, 'x');
    QTest::newRow("clean") << Names{"a", "b"} << Names{"x", "y"} << Names{} << Names{} << Names{};
    QTest::newRow("more lines than files")
        << Names{"a"} << Names{"x", "x", ""} << Names{} << Names{} << Names{};
    QTest::newRow("two equal lines") << Names{"a", "b", "c"} << Names{"x", "x", "x"} << Names{}
                                     << Names{} << Names{"1:183:renamedTo", "2:183:renamedTo"};
    QTest::newRow("names shifted up") << Names{"f1", "f2", "f3"} << Names{"f2", "f3", "f4"}
                                      << Names{} << Names{} << Names{"0:183:held", "1:183:held"};
    QTest::newRow("names shifted up, last first")
        << Names{"f2", "f1"} << Names{"f3", "f2"} << Names{} << Names{} << Names{};
    QTest::newRow("a refusal keeps the name for the next")
        << Names{"f2", "f1"} << Names{"", "f2"} << Names{} << Names{}
        << Names{"0:3:invalid", "1:183:held"};
    QTest::newRow("swap") << Names{"a", "b"} << Names{"b", "a"} << Names{} << Names{}
                          << Names{"0:183:held", "1:183:held"};
    QTest::newRow("freed name taken once") << Names{"a", "b", "c"} << Names{"x", "a", "a"}
                                           << Names{} << Names{} << Names{"2:183:renamedTo"};
    QTest::newRow("left as it was")
        << Names{"a", "b"} << Names{"a", "b"} << Names{} << Names{} << Names{};
    QTest::newRow("left as it was keeps its name")
        << Names{"a", "b"} << Names{"a", "a"} << Names{} << Names{} << Names{"1:183:held"};
    QTest::newRow("entries outside the list")
        << Names{"a", "b", "c"} << Names{"notes.txt", ".hidden", "sub"}
        << Names{"notes.txt", ".hidden", "sub"} << Names{}
        << Names{"0:183:inFolder", "1:183:inFolder", "2:183:inFolder"};
    QTest::newRow("invalid names")
        << Names{"a", "b", "c", "d", "e", "f"}
        << Names{"", ".", "..", "sub/x", "/", std::string("a\0b", 3)} << Names{"sub"} << Names{}
        << Names{"0:3:invalid", "1:3:invalid", "2:3:invalid",
                 "3:3:invalid", "4:3:invalid", "5:3:invalid"};
    QTest::newRow("long names") << Names{"a", "b", "c"} << Names{l255, l256, l4096} << Names{}
                                << Names{} << Names{"1:3:long", "2:3:long"};
    QTest::newRow("fewer lines than files") << Names{"a", "b", "c"} << Names{"x"} << Names{}
                                            << Names{} << Names{"1:3:invalid", "2:3:invalid"};
    QTest::newRow("no lines") << Names{"a"} << Names{} << Names{} << Names{}
                              << Names{"0:3:invalid"};
    QTest::newRow("file gone") << Names{"a", "b"} << Names{"x", "a"} << Names{} << Names{"a"}
                               << Names{"0:2:gone"};
    QTest::newRow("file gone, left as it was")
        << Names{"a"} << Names{"a"} << Names{} << Names{"a"} << Names{"0:2:gone"};
    // The system looks at the old name before the new name's length, and at
    // the whole string's length before anything.
    QTest::newRow("file gone, long name") << Names{"a", "b"} << Names{l256, l4096} << Names{}
                                          << Names{"a", "b"} << Names{"0:2:gone", "1:3:long"};
}

// The prediction, the kept prediction filled at once, and the kept prediction
// filled line by line from the last: all three the same.
void TestRenameCheck::batches() {
    QFETCH(Names, olds);
    QFETCH(Names, lines);
    QFETCH(Names, outside);
    QFETCH(Names, gone);
    QFETCH(Names, refused);
    Folder folder;
    folder.names.insert(outside.begin(), outside.end());
    for (const auto& o : olds)
        if (std::find(gone.begin(), gone.end(), o) == gone.end()) folder.names.insert(o);

    QCOMPARE(shown(predictRefusals(olds, lines, folder.exists())), refused);
    for (const auto& [name, times] : folder.asked)
        QVERIFY2(times == 1, name.c_str());

    RenameCheck check;
    check.setFiles(olds, folder.exists(), true);
    check.setLines(lines);
    QCOMPARE(shown(check.refusals()), refused);

    RenameCheck byLine;
    byLine.setFiles(olds, folder.exists(), true);
    for (int k = std::min(int(lines.size()), int(olds.size())) - 1; k >= 0; --k)
        byLine.setLine(k, lines[size_t(k)]);
    QCOMPARE(shown(byLine.refusals()), refused);
}

namespace {

bool lexists(const std::string& name) {
    return quill::platform::entryExists(name);
}

} // namespace

// Random batches in real folders: RenameFiles stops at the first pair the
// prediction refuses, with the error number it predicts, after every pair
// before it went through (the folder shows exactly those renames); it runs out
// when nothing is refused.
void TestRenameCheck::agreesWithRename() {
    const std::uint32_t seed = batchSeed(20240612);
    const int batches = 1500;
    const Names pool = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.tif", "\xff\xfe.jpg", "link"};
    const Names outside = {"notes.txt", ".hidden", "sub"};
    const Names fresh = {"n0.jpg", "n1.jpg", "n2"};
    const Names invalid = {"", ".", "..", "sub/x", "x/", std::string("a\0b", 3)};
    const Names longNames = {std::string(255, 'M'), std::string(256, 'L'), std::string(300, 'Q'),
                             std::string(4096, 'P')};

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString home = QDir::currentPath();
    int refusedBatches = 0;
    std::set<std::string> firstReasons;
    for (int batch = 0; batch < batches; ++batch) {
        std::mt19937 rng(seed + std::uint32_t(batch));
        auto pick = [&](const Names& from) {
            return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
        };
        auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };

        const QString dir = root.path() + "/b" + QString::number(batch);
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(enterFolder(dir.toLocal8Bit().constData()));

        Names olds;
        for (const auto& name : pool) {
            if (!chance(0.7)) continue;
            if (name == "link") {
                QVERIFY(makeSymlink("nowhere", "link"));
            } else {
                QVERIFY(makeNewFile(name, name));
            }
            olds.push_back(name);
        }
        std::shuffle(olds.begin(), olds.end(), rng);
        for (const auto& name : outside) {
            if (!chance(0.4)) continue;
            if (name == "sub")
                QVERIFY(makeFolder("sub"));
            else
                QVERIFY(makeNewFile(name, {}));
        }
        // A file deleted since it was listed; a name listed twice.
        if (!olds.empty() && chance(0.1)) QVERIFY(removeEntry(pick(olds)));
        if (!olds.empty() && chance(0.05)) olds.push_back(pick(olds));

        Names lines;
        const size_t lineCount =
            chance(0.8) ? olds.size() + size_t(chance(0.2))
                        : std::uniform_int_distribution<size_t>(0, olds.size() + 2)(rng);
        for (size_t k = 0; k < lineCount; ++k) {
            const int kind = std::uniform_int_distribution<int>(0, 11)(rng);
            if (chance(0.5)) { // most lines as a preview makes them
                lines.push_back("p" + std::to_string(k) + ".jpg");
                continue;
            }
            if (kind < 2)
                lines.push_back(pick(pool));
            else if (kind < 5)
                lines.push_back(pick(fresh));
            else if (kind < 7 && !olds.empty())
                lines.push_back(pick(olds)); // chains
            else if (kind < 8 && k < olds.size())
                lines.push_back(olds[k]); // left as it was
            else if (kind < 9)
                lines.push_back(pick(outside));
            else if (kind < 10)
                lines.push_back(pick(invalid));
            else if (kind < 11)
                lines.push_back(pick(longNames));
            else
                lines.push_back("n" + std::to_string(k) + ".jpg");
        }

        const auto before = folderEntries();
        const std::vector<RefusedPair> refused = predictRefusals(olds, lines, lexists);
        RenameCheck kept;
        kept.setFiles(olds, lexists, true);
        kept.setLines(lines);
        const bool keptAgrees =
            kept.refusals() == refused && kept.refusedCount() == int(refused.size());

        int code = 0;
        try {
            quill::naming::RenameFiles(olds, lines);
        } catch (const quill::EInOutError& e) {
            code = e.code();
        }
        // The folder as it is after the pairs before the first refusal.
        const size_t stop = refused.empty() ? olds.size() : size_t(refused.front().index);
        auto want = before;
        for (size_t k = 0; k < stop; ++k) {
            const std::string& to = k < lines.size() ? lines[k] : std::string();
            if (to == olds[k]) continue;
            want[to] = want[olds[k]];
            want.erase(olds[k]);
        }
        const auto got = folderEntries();
        const int predicted = refused.empty() ? 0 : refused.front().code;
        refusedBatches += !refused.empty();
        if (!refused.empty()) firstReasons.insert(reasonName(refused.front().reason));

        QVERIFY(enterFolder(home.toLocal8Bit().constData()));
        QVERIFY(removeTree(dir.toStdString()));
        if (code != predicted || got != want || !keptAgrees)
            QFAIL(qPrintable(QStringLiteral("seed %1, batch %2: old %3 new %4: code %5, "
                                            "predicted %6 at pair %7%8%9")
                                 .arg(seed)
                                 .arg(batch)
                                 .arg(printable(olds).c_str(), printable(lines).c_str())
                                 .arg(code)
                                 .arg(predicted)
                                 .arg(stop)
                                 .arg(got != want ? ", folder differs" : "")
                                 .arg(keptAgrees ? "" : ", kept prediction differs")));
    }
    // Both outcomes are well represented.
    QVERIFY2(refusedBatches > batches / 4 && refusedBatches < batches * 3 / 4,
             qPrintable(QString::number(refusedBatches)));
    QCOMPARE(firstReasons,
             (std::set<std::string>{"invalid", "long", "gone", "inFolder", "held", "renamedTo"}));
}

// Random edits of one line at a time, over batches rich in chains, and names
// that come and go in the folder: after each change the kept prediction
// equals a whole replay, and no name is asked twice unless asked again.
void TestRenameCheck::editsAgreeWithReplay() {
    const std::uint32_t seed = batchSeed(7);
    for (int batch = 0; batch < 300; ++batch) {
        ListedBatch b(seed, batch);
        auto below = [&](int bound) { return b.below(bound); };
        const int n = b.n;
        const Names& olds = b.olds;
        Folder& folder = b.folder;
        auto randomName = [&] {
            const int kind = below(10);
            if (kind < 5) return "f" + std::to_string(below(n + 1)); // mostly listed names
            if (kind < 7) return "new" + std::to_string(below(3));
            if (kind < 8) return "out" + std::to_string(below(2));
            if (kind < 9) return std::string();
            return std::string(static_cast<size_t>(256 + below(2)), 'L');
        };

        RenameCheck check;
        check.setFiles(olds, folder.exists());
        Names lines(static_cast<size_t>(n));
        if (below(2)) {
            for (auto& l : lines)
                l = randomName();
            check.setLines(lines);
        }
        std::map<std::string, int> rechecked;
        for (int edit = 0; edit < 60; ++edit) {
            const int k = below(n);
            if (below(8) == 0) {
                // Something appears in the folder or goes from it, and is
                // asked about again.
                const std::string name =
                    below(2) ? "new" + std::to_string(below(3)) : "out" + std::to_string(below(2));
                if (!folder.names.erase(name)) folder.names.insert(name);
                check.recheckName(name);
                ++rechecked[name];
            } else {
                lines[size_t(k)] = randomName();
                check.setLine(k, lines[size_t(k)]);
            }
            if (const std::string differs = againstReplay(check, olds, lines, folder);
                !differs.empty())
                QFAIL(qPrintable(
                    QStringLiteral("seed %1, batch %2, edit %3 (line %4): old %5 "
                                   "new %6: %7")
                        .arg(seed)
                        .arg(batch)
                        .arg(edit)
                        .arg(k)
                        .arg(printable(olds).c_str(), printable(lines).c_str(), differs.c_str())));
        }
        for (const auto& [name, times] : folder.asked)
            QVERIFY2(times <= 1 + rechecked[name], name.c_str());
    }
}

// Lines that come and go, as Enter, a deleted line or a paste of several
// lines make them, among edits of one line: after each, the kept prediction
// is the whole replay's, also with the listed names doubled or gone.
void TestRenameCheck::splicesAgreeWithReplay() {
    const std::uint32_t seed = batchSeed(11);
    for (int batch = 0; batch < 300; ++batch) {
        ListedBatch b(seed, batch);
        auto below = [&](int bound) { return b.below(bound); };
        const int n = b.n;
        Names& olds = b.olds;
        const Folder& folder = b.folder;
        if (batch % 10 == 9) olds.push_back(olds.front()); // not a listing: replayed
        auto randomName = [&] {
            const int kind = below(10);
            if (kind < 6) return "f" + std::to_string(below(n + 1));
            if (kind < 8) return "new" + std::to_string(below(3));
            if (kind < 9) return "out" + std::to_string(below(2));
            return std::string();
        };

        RenameCheck check;
        check.setFiles(olds, folder.exists());
        Names doc; // the box's lines, as many as it has
        for (int k = below(n + 3); k > 0; --k)
            doc.push_back(randomName());
        check.setLines(doc);
        for (int edit = 0; edit < 60; ++edit) {
            std::string what;
            if (below(4) == 0) {
                const int k = below(int(olds.size()));
                if (size_t(k) >= doc.size()) doc.resize(size_t(k) + 1);
                doc[size_t(k)] = randomName();
                check.setLine(k, doc[size_t(k)]);
                what = "line " + std::to_string(k);
            } else {
                const int first = below(int(doc.size()) + 1);
                const int removed = std::min(below(4), int(doc.size()) - first);
                Names inserted(size_t(below(4)));
                for (auto& l : inserted)
                    l = randomName();
                doc.erase(doc.begin() + first, doc.begin() + first + removed);
                doc.insert(doc.begin() + first, inserted.begin(), inserted.end());
                check.spliceLines(first, removed, inserted, [&](int p) {
                    return size_t(p) < doc.size() ? doc[size_t(p)] : std::string();
                });
                what = "splice at " + std::to_string(first) + ", -" + std::to_string(removed) +
                       " +" + std::to_string(inserted.size());
            }
            if (const std::string differs = againstReplay(check, olds, doc, folder);
                !differs.empty())
                QFAIL(
                    qPrintable(QStringLiteral("seed %1, batch %2, edit %3 (%4): old %5 new %6: %7")
                                   .arg(seed)
                                   .arg(batch)
                                   .arg(edit)
                                   .arg(what.c_str(), printable(olds).c_str(),
                                        printable(doc).c_str(), differs.c_str())));
        }
    }
}

// A check of many names reads the folder once instead of asking for each,
// and gives the same refusals; a reading that fails leaves the asking to
// the names.
void TestRenameCheck::readingAnswersLikeAsking() {
    const int n = int(quill::naming::namesForOneReading) + 100;
    Names olds, lines;
    Folder folder;
    for (int k = 0; k < n; ++k) {
        olds.push_back("f" + std::to_string(k));
        lines.push_back("x" + std::to_string(k));
        if (k != 10) folder.names.insert(olds.back());
    }
    folder.names.insert({"x17", "x4000", ".hidden"});
    int readings = 0;
    auto reading = [&](bool succeeds) -> quill::naming::FolderReading {
        return [&, succeeds](const std::function<void(std::string_view)>& visit) {
            ++readings;
            for (const std::string& name : {std::string("."), std::string("..")})
                visit(name);
            for (const std::string& name : folder.names)
                visit(name);
            return succeeds;
        };
    };
    // Listed names taken as there: one reading for the new names.
    Names listed = olds;
    listed.erase(listed.begin() + 10);
    Names listedLines = lines;
    listedLines.erase(listedLines.begin() + 10);
    RenameCheck check;
    check.setFiles(listed, folder.exists(), false, reading(true));
    check.setLines(listedLines);
    QCOMPARE(shown(check.refusals()), (Names{"16:183:inFolder", "3999:183:inFolder"}));
    QCOMPARE(readings, 1);
    QVERIFY(folder.asked.empty());

    // The same asked name by name when the reading fails.
    readings = 0;
    RenameCheck asked;
    asked.setFiles(listed, folder.exists(), false, reading(false));
    asked.setLines(listedLines);
    QCOMPARE(shown(asked.refusals()), (Names{"16:183:inFolder", "3999:183:inFolder"}));
    QCOMPARE(readings, 1);
    QCOMPARE(folder.asked.size(), listed.size());

    // The listed names read too: one is gone, and the batch is replayed.
    folder.asked.clear();
    readings = 0;
    RenameCheck gone;
    gone.setFiles(olds, folder.exists(), true, reading(true));
    gone.setLines(lines);
    QCOMPARE(shown(gone.refusals()), (Names{"10:2:gone", "17:183:inFolder", "4000:183:inFolder"}));
    QCOMPARE(readings, 1);
    for (const std::string& o : olds)
        QVERIFY(!folder.asked.count(o));
}

// Names shifted up with the last file first: every pair frees the name the
// next one wants. Breaking the first pair refuses all; mending it clears all.
void TestRenameCheck::editReachesWholeChain() {
    const int n = 2000;
    Names olds, lines;
    for (int k = 0; k < n; ++k) {
        olds.push_back("f" + std::to_string(n - k));
        lines.push_back("f" + std::to_string(n - k + 1));
    }
    Folder folder;
    folder.names.insert(olds.begin(), olds.end());
    RenameCheck check;
    check.setFiles(olds, folder.exists());
    check.setLines(lines);
    QCOMPARE(check.refusals().size(), size_t(0));

    check.setLine(0, "");
    const auto refused = check.refusals();
    QCOMPARE(refused.size(), size_t(n));
    QCOMPARE(refused[0].reason, Refusal::invalidName);
    QCOMPARE(refused[n - 1].code, 183);
    QCOMPARE(refused[n - 1].reason, Refusal::nameHeld);

    check.setLine(0, lines[0]);
    QCOMPARE(check.refusals().size(), size_t(0));
}

// A name asked again: a file that appeared takes the name from the first pair
// that wanted it; a listed file that went away refuses its own pair.
void TestRenameCheck::recheckName() {
    Folder folder;
    folder.names = {"a", "b"};
    RenameCheck check;
    check.setFiles({"a", "b"}, folder.exists());
    check.setLines({"x", "x"});
    QCOMPARE(shown(check.refusals()), Names{"1:183:renamedTo"});

    folder.names.insert("x");
    QCOMPARE(shown(check.refusals()), Names{"1:183:renamedTo"}); // asked once, kept
    check.recheckName("x");
    QCOMPARE(shown(check.refusals()), (Names{"0:183:inFolder", "1:183:inFolder"}));

    folder.names.erase("a");
    check.recheckName("a");
    QCOMPARE(shown(check.refusals()), (Names{"0:2:gone", "1:183:inFolder"}));
    check.setLine(1, "y");
    QCOMPARE(shown(check.refusals()), Names{"0:2:gone"});
}

namespace {

const std::string cyrillic = "\xd1\x8f";      // я: two bytes, one UTF-16 unit
const std::string emoji = "\xf0\x9f\x98\x80"; // four bytes, two UTF-16 units

std::string repeated(const std::string& s, int times) {
    std::string out;
    for (int k = 0; k < times; ++k)
        out += s;
    return out;
}

FolderRules windowsRules() {
    FolderRules rules;
    rules.length = NameLength::utf16Units;
    rules.windowsCharacters = true;
    rules.utf8Only = true;
    return rules;
}

} // namespace

// The rules of a folder's file system: lengths by its measure, the characters
// it refuses, a folder that takes no rename.
void TestRenameCheck::folderRules_data() {
    QTest::addColumn<FolderRules>("rules");
    QTest::addColumn<Names>("olds");
    QTest::addColumn<Names>("lines");
    QTest::addColumn<Names>("gone");
    QTest::addColumn<Names>("refused");

    const FolderRules posix;
    const FolderRules windows = windowsRules();
    const Names longNames{repeated(cyrillic, 150) + ".jpg", repeated(cyrillic, 251) + ".jpg",
                          repeated(cyrillic, 252) + ".jpg", repeated(emoji, 125) + ".jpg",
                          repeated(emoji, 126) + ".jpg"};
    const Names five{"a", "b", "c", "d", "e"};
    QTest::newRow("bytes: long Cyrillic and emoji names")
        << posix << five << longNames << Names{}
        << Names{"0:3:long", "1:3:long", "2:3:long", "3:3:long", "4:3:long"};
    QTest::newRow("UTF-16 units: the same names")
        << windows << five << longNames << Names{} << Names{"2:3:long", "4:3:long"};
    const Names refusedCharacters{"a\"b", "a*b", "a:b",   "a<b",   "a>b",    "a?b",
                                  "a\\b", "a|b", "a\x01", "a\x1f", "caf\xe9"};
    Names olds, refused;
    for (size_t k = 0; k < refusedCharacters.size(); ++k) {
        olds.push_back("f" + std::to_string(k));
        refused.push_back(std::to_string(k) + ":3:character");
    }
    QTest::newRow("Windows characters")
        << windows << olds << refusedCharacters << Names{} << refused;
    QTest::newRow("Windows characters on a POSIX folder")
        << posix << olds << refusedCharacters << Names{} << Names{};
    QTest::newRow("Windows: what is let through")
        << windows << Names{"a", "b", "c"} << Names{"a\x7f", "name. ", "\xef\x80\x80.jpg"}
        << Names{} << Names{};

    FolderRules denied;
    denied.writeRefusal = 5;
    // Every pair that would rename meets the refusal; one left as it was does
    // not, and a missing file or a taken name speak first.
    QTest::newRow("folder the user may not write")
        << denied << Names{"a", "b", "c", "d"} << Names{"x", "b", "a", "y"} << Names{"d"}
        << Names{"0:5:denied", "2:183:held", "3:2:gone"};
    FolderRules readOnly = denied;
    readOnly.refusedFirst = true;
    QTest::newRow("read-only mount")
        << readOnly << Names{"a", "b", "c", "d"} << Names{"x", "b", "a", "y"} << Names{"d"}
        << Names{"0:5:denied", "2:5:denied", "3:5:denied"};
}

void TestRenameCheck::folderRules() {
    QFETCH(FolderRules, rules);
    QFETCH(Names, olds);
    QFETCH(Names, lines);
    QFETCH(Names, gone);
    QFETCH(Names, refused);
    Folder folder;
    for (const auto& o : olds)
        if (std::find(gone.begin(), gone.end(), o) == gone.end()) folder.names.insert(o);
    QCOMPARE(shown(predictRefusals(olds, lines, folder.exists(), rules)), refused);
    RenameCheck check;
    check.setFiles(olds, folder.exists(), true, {}, rules);
    check.setLines(lines);
    QCOMPARE(shown(check.refusals()), refused);
    RenameCheck byLine;
    byLine.setFiles(olds, folder.exists(), true, {}, rules);
    for (int k = int(lines.size()) - 1; k >= 0; --k)
        byLine.setLine(k, lines[size_t(k)]);
    QCOMPARE(shown(byLine.refusals()), refused);
}

// The mount types the system names, and what each is taken to refuse.
void TestRenameCheck::rulesOfFileSystems_data() {
    QTest::addColumn<std::string>("type");
    QTest::addColumn<std::string>("options");
    QTest::addColumn<bool>("units");
    QTest::addColumn<bool>("characters");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<bool>("asciiFold"); // where it folds case, ASCII letters only
    // FAT's drivers fold ASCII letters only; exFAT's every letter.
    for (const char* t : {"exfat", "fuseblk", "fuse.fusefat", "fuse.exfat"})
        QTest::newRow(t) << std::string(t) << std::string("rw") << true << true << true
                         << (std::string(t) == "fuse.fusefat");
    // The kernel's FAT driver in UTF-8, as desktops mount it, or in an 8-bit
    // character set, where every byte is a character.
    QTest::newRow("vfat, utf8") << std::string("vfat") << std::string("rw,iocharset=utf8") << true
                                << true << true << true;
    QTest::newRow("vfat, utf8 option")
        << std::string("vfat") << std::string("rw,codepage=437,iocharset=ascii,utf8") << true
        << true << true << true;
    QTest::newRow("vfat, iso8859-1")
        << std::string("vfat") << std::string("rw,codepage=437,iocharset=iso8859-1") << false
        << true << false << true;
    for (const char* t : {"ntfs3", "ntfs", "fuseblk.ntfs-3g", "fuse.lowntfs-3g"}) {
        QTest::newRow(t) << std::string(t) << std::string("rw") << true << false << false << false;
        QTest::newRow((std::string(t) + ", windows_names").c_str())
            << std::string(t) << std::string("rw,windows_names") << true << true << true << false;
    }
    for (const char* t :
         {"ext4", "xfs", "btrfs", "tmpfs", "fuse.sshfs", "fuse.smbnetfs", "cifs", ""})
        QTest::newRow(*t ? t : "unknown")
            << std::string(t) << std::string("rw") << false << false << false << false;
}

void TestRenameCheck::rulesOfFileSystems() {
    QFETCH(std::string, type);
    QFETCH(std::string, options);
    QFETCH(bool, units);
    QFETCH(bool, characters);
    QFETCH(bool, utf8);
    QFETCH(bool, asciiFold);
    quill::platform::FolderFacts facts;
    facts.type = type;
    facts.options = options;
    facts.nameMax = 1530; // what FAT reports: 255 characters of up to six bytes
    const FolderRules rules = quill::naming::rulesFor(facts);
    QCOMPARE(rules.length == NameLength::utf16Units, units);
    QCOMPARE(rules.windowsCharacters, characters);
    QCOMPARE(rules.utf8Only, utf8);
    QCOMPARE(rules.foldsAsciiOnly, asciiFold);
    QCOMPARE(rules.nameMax, size_t(units || characters ? 255 : 1530));
}

// How the check spells a line: on a folder that folds case, as the listed
// name it finds, else by its key; elsewhere as it is.
void TestRenameCheck::checkSpelling_data() {
    QTest::addColumn<bool>("foldsCase");
    QTest::addColumn<bool>("asciiOnly");
    QTest::addColumn<std::string>("line");
    QTest::addColumn<std::string>("checked");
    QTest::newRow("a listed name in another case")
        << true << false << std::string("img_1.jpg") << std::string("IMG_1.JPG");
    QTest::newRow("a listed name as listed")
        << true << false << std::string("b.jpg") << std::string("b.jpg");
    QTest::newRow("no listed name")
        << true << false << std::string("New.JPG") << std::string("new.jpg");
    // The folder folds every letter (SMB, exFAT): Cyrillic А too; a byte
    // that is no UTF-8 stays as it is.
    QTest::newRow("Cyrillic and a byte that is no letter")
        << true << false << std::string("\xd0\x90_\xff.JPG") << std::string("\xd0\xb0_\xff.jpg");
    // Linux's FAT folds ASCII letters only: the Cyrillic А stays.
    QTest::newRow("FAT: Cyrillic is not folded")
        << true << true << std::string("\xd0\x90_1.JPG") << std::string("\xd0\x90_1.jpg");
    QTest::newRow("FAT: a listed name in another case")
        << true << true << std::string("img_1.jpg") << std::string("IMG_1.JPG");
    QTest::newRow("no folding") << false << false << std::string("img_1.jpg")
                                << std::string("img_1.jpg");
}

void TestRenameCheck::checkSpelling() {
    QFETCH(bool, foldsCase);
    QFETCH(bool, asciiOnly);
    QFETCH(std::string, line);
    QFETCH(std::string, checked);
    FolderRules rules;
    rules.foldsCase = foldsCase;
    rules.foldsAsciiOnly = asciiOnly;
    const quill::naming::CaseFoldKey spelling(FolderProbe(rules), {"IMG_1.JPG", "b.jpg"});
    QCOMPARE(spelling.changes(), foldsCase);
    QCOMPARE(spelling(line), checked);
}

namespace {

// The names every file system is tried with: a line for the one listed file
// a.jpg, beside other.jpg, which is not listed.
Names triedNames() {
    Names names{"p.jpg",
                "OTHER.jpg",
                std::string(251, 'x') + ".jpg",
                std::string(252, 'x') + ".jpg",
                repeated(cyrillic, 150) + ".jpg",
                repeated(cyrillic, 251) + ".jpg",
                repeated(cyrillic, 252) + ".jpg",
                repeated(emoji, 126) + ".jpg",
                "caf\xe9.jpg",
                "a\x01.jpg",
                "a\x1f.jpg",
                "a\x7f.jpg"};
    for (const char c : std::string("\"*:<>?\\|"))
        names.push_back(std::string("a") + c + "b.jpg");
    return names;
}

// The check of the one pair a.jpg -> line by the probe of the current
// folder, and what RenameFiles makes of it. 0 is a rename that goes through.
std::pair<int, int> predictedAndReal(const std::string& line) {
    const Names listed{"a.jpg"};
    const FolderProbe probe(listed);
    RenameCheck check;
    check.setFiles(listed, FolderProbe::exists, false, {}, probe.rules());
    // A line is checked by the folder's spelling of it.
    check.setLines({probe.caseFoldKey(line) == probe.caseFoldKey("a.jpg")
                        ? std::string("a.jpg")
                        : probe.caseFoldKey(line)});
    int real = 0;
    try {
        quill::naming::RenameFiles(listed, {line});
    } catch (const quill::EInOutError& e) {
        real = e.code();
    }
    return {check.code(0), real};
}

} // namespace

// What the probe's rules predict against the real rename, name by name, on
// the file systems a user meets: the temporary folder's (ext4 here), tmpfs,
// FAT and exFAT images.
void TestRenameCheck::probeAgreesWithRename_data() {
    QTest::addColumn<std::string>("kind");
    QTest::newRow("temporary folder") << std::string("here");
    QTest::newRow("tmpfs") << std::string("tmpfs");
    QTest::newRow("FAT") << std::string("vfat");
    QTest::newRow("exFAT") << std::string("exfat");
}

void TestRenameCheck::probeAgreesWithRename() {
    QFETCH(std::string, kind);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const std::string folder = QFile::encodeName(root.path()).toStdString() + "/folder";
    std::unique_ptr<quill::testing::FatImage> card;
    bool tmpfsMounted = false;
    if (kind == "here") {
        QVERIFY(makeFolder(folder));
    } else if (kind == "tmpfs") {
        QVERIFY(makeFolder(folder));
        tmpfsMounted = quill::testing::mountFileSystem("tmpfs", folder, "tmpfs", "size=1m");
        if (!tmpfsMounted) {
            SKIP_OR_FAIL(QString("tmpfs cannot be mounted (only root may mount)"));
        }
    } else {
        card = std::make_unique<quill::testing::FatImage>(kind, folder);
        if (!card->missing().isEmpty()) {
            SKIP_OR_FAIL(card->missing());
        }
    }
    const quill::testing::FolderBack back(QDir::currentPath(), {}, [folder, tmpfsMounted] {
        if (tmpfsMounted) quill::testing::unmountLazily(folder);
    });
    QVERIFY(enterFolder(folder));
    // fusefat, the FAT driver of FUSE, takes no name beyond printable ASCII
    // (the kernel's takes UTF-8 and DEL) and answers every name it refuses
    // with EPERM: there only such names are tried, and only whether they are
    // refused is compared.
    const bool fusefat =
        kind == "vfat" && quill::platform::currentFolderFacts().type == "fuse.fusefat";
    int tried = 0;
    for (const std::string& line : triedNames()) {
        if (fusefat &&
            std::any_of(line.begin(), line.end(), [](char c) { return (c & 0x80) || c == 0x7f; }))
            continue;
        QVERIFY(makeNewFile("a.jpg", "a"));
        QVERIFY(makeNewFile("other.jpg", "o"));
        const auto [predicted, real] = predictedAndReal(line);
        for (const auto& [name, shown] : folderEntries())
            QVERIFY(removeEntry(name));
        ++tried;
        if (fusefat ? (predicted != 0) != (real != 0) : predicted != real)
            QFAIL(qPrintable(QStringLiteral("%1: %2 predicted, %3 real")
                                 .arg(printable(line).c_str())
                                 .arg(predicted)
                                 .arg(real)));
    }
    QVERIFY(tried >= 12);
}

// Every letter a card folds: a change of case only moves the file itself, and
// a line that folds onto another file's name is marked taken, as the rename
// finds it; the marks read the folder once, as the window's do.
void TestRenameCheck::caseOnlyOnCard_data() {
    QTest::addColumn<bool>("byFuse");
    QTest::addColumn<Names>("files");
    QTest::addColumn<std::string>("line");
    QTest::addColumn<int>("code");
    QTest::addColumn<Names>("after");
    const struct {
        const char* name;
        Names files;
        std::string line;
        int code;
        Names after;
    } cases[] = {
        {"Latin Extended-A", {"\xc4\x81_1.jpg"}, "\xc4\x80_1.jpg", 0, {"\xc4\x80_1.jpg"}},
        {"Polish",
         {"\xc5\x82\xc3\xb3"
          "d\xc5\xba.jpg"},
         "\xc5\x81\xc3\xb3"
         "d\xc5\xba.jpg",
         0,
         {"\xc5\x81\xc3\xb3"
          "d\xc5\xba.jpg"}},
        {"Armenian", {"\xd5\xa1_1.jpg"}, "\xd4\xb1_1.jpg", 0, {"\xd4\xb1_1.jpg"}},
        {"fullwidth", {"\xef\xbd\x81.jpg"}, "\xef\xbc\xa1.jpg", 0, {"\xef\xbc\xa1.jpg"}},
        {"Armenian clash",
         {"b_2.jpg", "\xd5\xa1_1.jpg"},
         "\xd4\xb1_1.jpg",
         183,
         {"b_2.jpg", "\xd5\xa1_1.jpg"}},
    };
    for (const bool byFuse : {false, true})
        for (const auto& c : cases)
            QTest::addRow("%s: %s", byFuse ? "exFAT through exfat-fuse" : "exFAT", c.name)
                << byFuse << c.files << c.line << c.code << c.after;
}

void TestRenameCheck::caseOnlyOnCard() {
    QFETCH(bool, byFuse);
    QFETCH(Names, files);
    QFETCH(std::string, line);
    QFETCH(int, code);
    QFETCH(Names, after);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const std::string folder = QFile::encodeName(root.path()).toStdString() + "/card";
    quill::testing::FatImage card("exfat", folder, byFuse);
    if (!card.missing().isEmpty()) SKIP_OR_FAIL(card.missing());
    const quill::testing::FolderBack back(QDir::currentPath());
    QVERIFY(enterFolder(folder));
    for (const std::string& f : files)
        QVERIFY(makeNewFile(f, f));
    // The first file is the batch; the others only lie in the folder.
    const Names listed{files.front()};
    const FolderProbe probe(listed);
    QVERIFY(probe.rules().foldsCase);
    std::set<std::string, std::less<>> read;
    QVERIFY(probe.read([&](std::string_view name) { read.emplace(name); }));
    const quill::naming::CaseFoldKey spelling(probe, listed);
    RenameCheck check;
    check.setFiles(
        listed, [&](const std::string& name) { return read.count(name) != 0; }, false, {},
        probe.rules());
    check.setLines({spelling(line)});
    QCOMPARE(check.code(0), code);
    int real = 0;
    try {
        quill::naming::RenameFiles(listed, {line});
    } catch (const quill::EInOutError& e) {
        real = e.code();
    }
    QCOMPARE(real, code);
    Names there;
    for (const auto& [name, shown] : folderEntries())
        there.push_back(name);
    std::sort(there.begin(), there.end());
    std::sort(after.begin(), after.end());
    QCOMPARE(there, after);
}

// A folder that takes no rename marks the first pair with the refusal the
// rename stops at: a folder of mode 555 for a child without privileges (as
// root the mode alone refuses nothing), and as root an immutable folder (where
// the file system has the flag) and a read-only mount.
void TestRenameCheck::unwritableFolder() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const std::string base = QFile::encodeName(root.path()).toStdString();
    const QString home = QDir::currentPath();
    const quill::testing::FolderBack back(home);

    QVERIFY(makeFolder(base + "/source"));
    QVERIFY(makeFolder(base + "/readonly"));
    QVERIFY(makeNewFile(base + "/source/a.jpg", "a"));

    // The folder and the way to it open to everyone; only the folder itself
    // refuses writes, to all but root.
    QVERIFY(quill::testing::setMode(base, 0755));
    QVERIFY(quill::testing::setMode(base + "/source", 0555));
    const int status = quill::testing::runInUnprivilegedChild([&] {
        if (!enterFolder(base + "/source")) return 2;
        const auto [p, r] = predictedAndReal("b.jpg");
        if (r != 5) return 3;
        return p == r ? 0 : 4;
    });
    QVERIFY(quill::testing::setMode(base + "/source", 0755));
    if (status < 0) QFAIL("no child without privileges");
    QCOMPARE(status, 0);

    // An immutable folder refuses root too.
    if (quill::platform::changeInodeFlags(base + "/source", quill::platform::immutableFlag, 0)) {
        QVERIFY(enterFolder(base + "/source"));
        const auto [p, r] = predictedAndReal("b.jpg");
        QVERIFY(enterFolder(home.toLocal8Bit().constData()));
        quill::platform::changeInodeFlags(base + "/source", 0, quill::platform::immutableFlag);
        QCOMPARE(r, 5);
        QCOMPARE(p, r);
    }

    // A read-only mount, last: a user may not make one.
    if (!quill::testing::bindMountReadOnly(base + "/source", base + "/readonly")) {
        SKIP_OR_FAIL(QString("no read-only bind mount (only root may mount)"));
    }
    QVERIFY(enterFolder(base + "/readonly"));
    const auto [predicted, real] = predictedAndReal("b.jpg");
    QVERIFY(enterFolder(home.toLocal8Bit().constData()));
    quill::testing::unmountLazily(base + "/readonly");
    QCOMPARE(real, 5);
    QCOMPARE(predicted, real);
}

QTEST_GUILESS_MAIN(TestRenameCheck)
#include "tst_rename_check.moc"
