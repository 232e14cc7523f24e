// The soak run: many random batches of preview, edits of the preview list,
// rename, save and show-all toggles on one folder, through the real window.
// After every batch: no file lost, doubled or changed, no temporary file
// left, the renames exactly what the list and the lines asked for. At the
// end: the memory and the open files are flat.
//
//   quill_soak [batches [seed]]      (QT_QPA_PLATFORM=offscreen)
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/error_display.h"
#include "app/form1.h"
#include "app/widgets/display_text.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/window_fixture.h"

using quill::app::DisplayText;
using quill::testing::BoxCloser;
using quill::testing::enterFolder;
using quill::testing::makeFolder;
using quill::testing::readAll;
using quill::testing::removeEntry;
using quill::testing::removeTree;

namespace {

using Names = std::vector<std::string>;
using Folder = std::map<std::string, std::string>; // name -> bytes

// The folder's plain files with their bytes; anything else as "<not a plain file>".
Folder readFolder() {
    Folder out;
    for (const auto& [name, shown] : quill::testing::folderEntries())
        out[name] = shown.starts_with('=') ? shown.substr(1) : "<not a plain file>";
    return out;
}

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * quill::testing::pageKiB();
}

// What the process holds open: the targets of its descriptors. The wake-up
// descriptors of Qt's pooled threads come and go with those threads.
std::multiset<std::string> openFiles() {
    std::multiset<std::string> out;
    for (const std::string& what : quill::testing::openFileTargets())
        if (what != "anon_inode:[eventfd]") out.insert(what);
    return out;
}

int threads() {
    return static_cast<int>(
        QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

bool isImageName(const std::string& name) {
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.ends_with(".jpg") || lower.ends_with(".tif");
}

// What one press of the rename button must do to the folder, worked out on
// a copy of it: the pairs in list order, the first refusal ends the batch.
std::string expectedRename(Folder& folder, const Names& olds, const Names& news) {
    for (size_t k = 0; k < olds.size(); ++k) {
        const std::string& from = olds[k];
        const std::string& to = news[k];
        if (to.empty() || to == "." || to == ".." || to.find('/') != std::string::npos)
            return "Invalid filename.";
        // The system looks at a path of PATH_MAX bytes first, then at the old
        // name, then at the length of the new one.
        if (to.size() >= 4096) return "Invalid filename.";
        if (!folder.count(from)) return "File not found.";
        if (to == from) continue;
        if (to.size() > 255) return "Invalid filename.";
        if (folder.count(to)) return "I/O error 183.";
        folder[to] = folder[from];
        folder.erase(from);
    }
    return {};
}

// Edits of a box the way the keyboard makes them: through a text cursor.
void setLine(quill::app::TMemo* memo, int k, const std::string& bytes) {
    QTextBlock block = memo->document()->findBlockByNumber(k);
    if (!block.isValid() || k >= memo->count()) {
        memo->add(bytes);
        return;
    }
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(DisplayText(bytes));
}

void removeLine(quill::app::TMemo* memo, int k) {
    QTextBlock block = memo->document()->findBlockByNumber(k);
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void insertLine(quill::app::TMemo* memo, int k, const std::string& bytes) {
    QTextBlock block = memo->document()->findBlockByNumber(k);
    if (!block.isValid()) {
        memo->add(bytes);
        return;
    }
    QTextCursor cursor(block);
    cursor.insertText(DisplayText(bytes) + QLatin1Char('\n'));
}

class Soak {
public:
    Soak(quill::app::TForm1& form, std::uint32_t seed) : f_(form), rng_(seed) {}

    // One batch; false (with the reason printed) when a check failed.
    bool batch(long number) {
        number_ = number;
        if (chance(0.7)) click(f_.Button1);
        const int edits = uniform(0, 4);
        for (int k = 0; k < edits; ++k)
            editPreview();
        if (chance(0.05)) editFields();
        if (chance(0.8) && !rename()) return false;
        if (chance(0.1) && !save()) return false;
        // After a refusal the list shows names that are gone; the toggle
        // reads it again, as a user would do.
        if (chance(refusedLast_ ? 0.5 : 0.04)) click(f_.CheckBox1);
        return checkFolder();
    }

    void start() { contents_ = imageContents(readFolder()); }

    long renames = 0, refused = 0, saves = 0, replacedBySave = 0;
    std::map<std::string, long> errorCounts;
    Names errors; // shown since the last look

private:
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    template <class T> const T& pick(const std::vector<T>& from) {
        return from[size_t(uniform(0, int(from.size()) - 1))];
    }

    void click(QWidget* w) {
        if (w == f_.CheckBox1)
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, 11));
        else
            QTest::mouseClick(w, Qt::LeftButton);
    }

    std::string freshName() {
        static const Names endings = {".jpg", ".JPG", ".tif", ".png", "", " .jpg", ".jpg "};
        std::string name = "p" + std::to_string(uniform(0, 40)) + "_" +
                           std::to_string(uniform(0, 9)) + "_" + std::to_string(uniform(0, 9));
        if (chance(0.1)) name = "\xff" + name;
        if (chance(0.05)) name = " " + name;
        return name + pick(endings);
    }

    std::string invalidName() {
        static const Names names = {"",
                                    ".",
                                    "..",
                                    "sub/x.jpg",
                                    "/",
                                    "../up.jpg",
                                    std::string(256, 'L'),
                                    std::string(5000, 'M')};
        return pick(names);
    }

    void editPreview() {
        quill::app::TMemo* memo = f_.Memo1;
        const int lines = memo->count();
        const Names items = f_.FileListBox1->list().items();
        const int at = uniform(0, std::max(lines, 1) - 1);
        switch (uniform(0, 8)) {
        case 0: // a duplicate of another line
            if (lines > 1) setLine(memo, at, memo->line(uniform(0, lines - 1)));
            break;
        case 1: // a chain: the old name of a later file
            if (!items.empty()) setLine(memo, at, pick(items));
            break;
        case 2:
            setLine(memo, at, invalidName());
            break;
        case 3: { // the name of a file that is there, listed or not
            const Folder folder = readFolder();
            auto it = folder.begin();
            std::advance(it, uniform(0, int(folder.size()) - 1));
            setLine(memo, at, it->first);
            break;
        }
        case 4:
        case 5:
            setLine(memo, at, freshName());
            break;
        case 6:
            removeLine(memo, at);
            break;
        case 7:
            insertLine(memo, at, freshName());
            break;
        case 8: { // typed at the end of a line
            QTextBlock block = memo->document()->findBlockByNumber(at);
            if (!block.isValid()) break;
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::EndOfBlock);
            memo->setTextCursor(cursor);
            memo->setFocus();
            QTest::keyClicks(memo, chance(0.5) ? "x" : "_1");
            break;
        }
        }
    }

    void editFields() {
        static const std::vector<QString> extensions = {".jpg", ".jpg", ".tif", ".png", ""};
        static const std::vector<QString> prefixes = {"k", "k", "", "img", "\xd1\x84"};
        f_.Edit7->setText(pick(extensions));
        f_.Edit5->setText(pick(prefixes));
        if (chance(0.3)) f_.CheckBox2->setChecked(!f_.CheckBox2->isChecked());
    }

    bool rename() {
        const Names olds = f_.FileListBox1->list().items();
        const Names news = f_.Memo1->firstLines(static_cast<int>(olds.size()));
        Folder expected = readFolder();
        const std::string error = expectedRename(expected, olds, news);
        errors.clear();
        click(f_.Button2);
        ++renames;
        refusedLast_ = !error.empty();
        const Folder got = readFolder();
        const Names items = f_.FileListBox1->list().items();
        if (got != expected) return fail("the rename left the folder otherwise than its pairs say");
        if (error.empty()) {
            if (!errors.empty()) return fail("a rename that should go through showed " + errors[0]);
            Names listed;
            const bool all = f_.CheckBox1->isChecked();
            for (const auto& [name, bytes] : got)
                if (name[0] != '.' && bytes != "<not a plain file>" && (all || isImageName(name)))
                    listed.push_back(name);
            Names sortedItems = items;
            std::sort(sortedItems.begin(), sortedItems.end());
            if (sortedItems != listed) return fail("the list after the rename is not the folder");
        } else {
            ++refused;
            ++errorCounts[error];
            if (errors != Names{error})
                return fail("the rename should show \"" + error + "\", showed " +
                            (errors.empty() ? std::string("nothing") : errors[0]));
            if (items != olds) return fail("the list was read again after a refused rename");
        }
        return true;
    }

    bool save() {
        for (quill::app::TMemo* memo : {f_.Memo2, f_.Memo3}) {
            // The first line stays: it marks the template files' contents.
            const int lines = memo->count();
            const int at = uniform(1, std::max(lines, 1));
            if (chance(0.5) || lines <= 1)
                setLine(memo, at, "t" + std::to_string(uniform(0, 99)));
            else
                removeLine(memo, at);
            if (memo->count() > 12) removeLine(memo, 1);
        }
        const std::string find = f_.Memo2->wholeText();
        const std::string put = f_.Memo3->wholeText();
        // A file renamed to memo2.txt or memo3.txt (a chain under show-all
        // can do it) is what the save writes: its old content goes.
        for (const char* name : {"memo2.txt", "memo3.txt"})
            if (const std::string bytes = readAll(name); bytes.starts_with("IMG#")) {
                contents_.erase(contents_.find(bytes));
                ++replacedBySave;
            }
        errors.clear();
        const long boxesBefore = boxes_.shown;
        click(f_.Button3);
        ++saves;
        if (!errors.empty()) return fail("the save showed " + errors[0]);
        if (boxes_.shown != boxesBefore + 1) return fail("the save was not confirmed once");
        if (readAll("memo2.txt") != find || readAll("memo3.txt") != put)
            return fail("the template files do not hold the boxes' text");
        return true;
    }

    static std::multiset<std::string> imageContents(const Folder& folder) {
        std::multiset<std::string> out;
        for (const auto& [name, bytes] : folder)
            if (bytes.starts_with("IMG#")) out.insert(bytes);
        return out;
    }

    bool checkFolder() {
        const Folder folder = readFolder();
        if (imageContents(folder) != contents_) return fail("a file was lost, doubled or changed");
        for (const auto& [name, bytes] : folder) {
            if (name.starts_with(".memo2.txt.") || name.starts_with(".memo3.txt."))
                return fail("a temporary file was left: " + name);
            if (bytes == "<not a plain file>" && name != "sub")
                return fail("not a plain file: " + name);
            if (!bytes.starts_with("IMG#") && !bytes.starts_with("TPL") && name != "sub")
                return fail("a file of unknown content: " + name);
            // A template file renamed under show-all: its content lives on in
            // the boxes; keep the folder from filling up with such copies.
            if (bytes.starts_with("TPL") && name != "memo2.txt" && name != "memo3.txt")
                removeEntry(name);
        }
        return true;
    }

    bool fail(const std::string& why) {
        std::fprintf(stderr, "soak: batch %ld: %s\n", number_, why.c_str());
        return false;
    }

    quill::app::TForm1& f_;
    std::mt19937 rng_;
    BoxCloser boxes_;
    std::multiset<std::string> contents_;
    long number_ = 0;
    bool refusedLast_ = false;
};

Soak* current = nullptr;

} // namespace

int main(int argc, char** argv) {
    quill::app::TApplication app(argc, argv);
    const long batches = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 1);
    if (batches <= 0) {
        std::fprintf(stderr, "usage: %s [batches [seed]]\n", argv[0]);
        return 2;
    }

    // In memory where it can be: the soak is about the program, not the disk.
    const QString base = QDir("/dev/shm").exists() ? "/dev/shm" : QDir::tempPath();
    QTemporaryDir dir(base + "/quill-soak-XXXXXX");
    dir.setAutoRemove(false); // names that are not UTF-8 defeat its removal
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    if (!dir.isValid() || !enterFolder(QFile::encodeName(dir.path()).constData())) {
        std::fprintf(stderr, "soak: no folder to work in\n");
        return 2;
    }
    std::mt19937 setup(seed);
    auto make = [](const std::string& name, const std::string& bytes) {
        if (FILE* f = std::fopen(name.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    };
    for (int k = 0; k < 24; ++k) {
        const std::string name = "img_" + std::to_string(setup() % 30) + "_" +
                                 std::to_string(setup() % 5) + "_" + std::to_string(k) +
                                 (k % 5 == 4 ? ".tif" : ".jpg");
        make(name, "IMG#" + std::to_string(k));
    }
    make("\xfe\xff_7_7.jpg", "IMG#bytes");
    make("notes.txt", "IMG#notes");
    make("memo2.txt", "TPL find\r\nimg_1\r\nimg_2\r\n");
    make("memo3.txt", "TPL put\r\n_one\r\n_two\r\n");
    makeFolder("sub");

    quill::app::SetErrorPresenter([](const std::string& text, const std::string&) {
        if (current) current->errors.push_back(text);
    });
    std::unique_ptr<quill::app::TForm1> form = quill::app::MakeMainWindow();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        std::fprintf(stderr, "soak: the window did not come up\n");
        return 2;
    }

    Soak soak(*form, seed);
    current = &soak;
    soak.start();
    const long warmUp = std::max(1L, std::min(1000L, batches / 10));
    const long startKiB = residentKiB();
    long warmKiB = startKiB, maxKiB = startKiB;
    std::multiset<std::string> warmFiles = openFiles();
    bool ok = true;
    for (long b = 1; b <= batches && ok; ++b) {
        ok = soak.batch(b);
        const long kib = residentKiB();
        maxKiB = std::max(maxKiB, kib);
        if (b == warmUp) {
            warmKiB = kib;
            warmFiles = openFiles();
        }
        if (b % 1000 == 0)
            std::printf("soak: %ld batches, RSS %ld KiB\n", b, kib), std::fflush(stdout);
    }
    const long endKiB = residentKiB();
    const std::multiset<std::string> endFiles = openFiles();
    current = nullptr;

    std::printf("soak: seed %u, %ld batches: %ld renames (%ld refused), %ld saves (%ld over a "
                "file renamed to a template file's name)\n",
                seed, batches, soak.renames, soak.refused, soak.saves, soak.replacedBySave);
    for (const auto& [text, n] : soak.errorCounts)
        std::printf("soak:   %6ld x %s\n", n, text.c_str());
    std::printf("soak: RSS start %ld KiB, after %ld batches %ld KiB, end %ld KiB, max %ld KiB\n",
                startKiB, warmUp, warmKiB, endKiB, maxKiB);
    std::printf("soak: open files after the warm-up %zu, end %zu; threads %d\n", warmFiles.size(),
                endFiles.size(), threads());
    if (ok && endKiB > warmKiB + warmKiB / 5) {
        std::fprintf(stderr, "soak: the memory grew by more than 20%% after the warm-up\n");
        ok = false;
    }
    if (ok && endFiles.size() > warmFiles.size()) {
        for (auto f = endFiles.begin(); f != endFiles.end(); f = endFiles.upper_bound(*f))
            if (endFiles.count(*f) > warmFiles.count(*f))
                std::fprintf(stderr, "soak: open %zu times, after the warm-up %zu: %s\n",
                             endFiles.count(*f), warmFiles.count(*f), f->c_str());
        ok = false;
    }
    form.reset();
    enterFolder("/");
    removeTree(folder);
    std::printf("soak: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
