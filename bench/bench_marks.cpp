// The marks of the preview list on a folder of 100,000 images: what they add
// to a preview (the baseline is the same window with its marks taken off), and
// how long the check of an edit of one line takes, in the window and in the
// prediction alone.
// Run: bench_marks [folder] [rounds]  (default: a folder under /dev/shm, else
// $TMPDIR; 5 rounds)
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "app/application.h"
#include "app/error_display.h"
#include "app/form1.h"
#include "bench/bench_folder.h"
#include "bench/bench_report.h"
#include "bench/paint_wait.h"
#include "naming/rename_check.h"

namespace fs = std::filesystem;
using quill::app::TForm1;
using quill::bench::fail;
using quill::bench::grouped;
using quill::bench::median;
using quill::bench::PaintWatch;
using quill::bench::printFigureRow;
using quill::bench::printRatioRow;
using quill::bench::scanName;

namespace {

constexpr int fileCount = 100000;

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}
double us(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e3;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

std::unique_ptr<TForm1> openWindow() {
    std::unique_ptr<TForm1> form = quill::app::MakeMainWindow();
    PaintWatch watch{form->FileListBox1->viewport()};
    if (!watch.wait(form.get())) fail("the window was not painted");
    if (form->FileListBox1->list().count() != fileCount) fail("the folder was not listed");
    return form;
}

// One preview, from the click until Memo1 is painted.
double preview(TForm1& form) {
    PaintWatch watch{form.Memo1->viewport()};
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    if (!watch.wait(&form)) fail("the preview was not painted");
    return ms(t);
}

// The first preview after a listing: the listing is made again first, so
// the marks have no name of the folder asked yet.
double previewAfterListing(TForm1& form) {
    form.FileListBox1->list().onItemsChanged();
    QApplication::processEvents();
    return preview(form);
}

// Edits of one line each, as typing makes them: a character added at the end
// of a line, then the line made the same as the one before it (a duplicate),
// then put back. The time of each change of the box, in microseconds.
std::vector<double> edits(TForm1& form, int count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    QTextDocument* doc = form.Memo1->document();
    std::vector<double> times;
    QElapsedTimer t;
    for (int i = 0; i < count; ++i) {
        const int k = 1 + std::uniform_int_distribution<int>(0, fileCount - 2)(rng);
        const QTextBlock block = doc->findBlockByNumber(k);
        const QString was = block.text();
        const QString before = block.previous().text();
        QTextCursor c(block);
        c.movePosition(QTextCursor::EndOfBlock);
        t.start();
        c.insertText(QStringLiteral("x"));
        times.push_back(us(t));
        c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        t.start();
        c.insertText(before);
        times.push_back(us(t));
        c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        t.start();
        c.insertText(was);
        times.push_back(us(t));
    }
    return times;
}

// Edits that add or remove a line, as Enter at the end of a line and a
// Backspace that takes the new line away again make them: every later line
// moves to pair with another file. The time of each change, in milliseconds.
std::vector<double> lineEdits(TForm1& form, int count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    QTextDocument* doc = form.Memo1->document();
    std::vector<double> times;
    QElapsedTimer t;
    for (int i = 0; i < count; ++i) {
        const int k = std::uniform_int_distribution<int>(0, fileCount - 2)(rng);
        QTextCursor c(doc->findBlockByNumber(k));
        c.movePosition(QTextCursor::EndOfBlock);
        t.start();
        c.insertText(QStringLiteral("\n"));
        QApplication::processEvents();
        times.push_back(ms(t));
        t.start();
        c.deletePreviousChar();
        QApplication::processEvents();
        times.push_back(ms(t));
    }
    return times;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path dir = quill::bench::windowFolder(argc, argv, "quill-bench-marks");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    quill::bench::prepareImages(dir, fileCount);
    fs::current_path(dir);
    quill::app::SetErrorPresenter([](const std::string& text, const std::string&) {
        std::fprintf(stderr, "error: %s\n", text.c_str());
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    quill::app::TApplication app(argc, argv);

    // Two windows on the same folder; the second has its marks taken off.
    const std::unique_ptr<TForm1> markedWindow = openWindow();
    const std::unique_ptr<TForm1> bareWindow = openWindow();
    TForm1* marked = markedWindow.get();
    TForm1* bare = bareWindow.get();
    delete bare->findChild<QObject*>(QStringLiteral("PreviewMarks"), Qt::FindDirectChildrenOnly);
    if (marked->findChild<QObject*>(QStringLiteral("PreviewMarks")) == nullptr)
        fail("the window has no marks");

    std::vector<double> coldOurs, coldBase, warmOurs, warmBase;
    for (int r = 0; r < rounds; ++r) {
        // In turn first, so that neither always meets a warmer cache.
        TForm1* order[2] = {r % 2 ? bare : marked, r % 2 ? marked : bare};
        for (TForm1* f : order)
            (f == marked ? coldOurs : coldBase).push_back(previewAfterListing(*f));
        for (TForm1* f : order)
            (f == marked ? warmOurs : warmBase).push_back(preview(*f));
    }
    if (marked->Memo1->count() != fileCount) fail("the preview did not fill the box");
    if (!marked->Memo1->extraSelections().isEmpty()) fail("a clean batch shows marks");

    const std::vector<double> editOurs = edits(*marked, 2000, 1);
    const std::vector<double> editBase = edits(*bare, 2000, 1);
    std::vector<double> lineOurs, lineBase;
    for (int r = 0; r < rounds; ++r) {
        TForm1* order[2] = {r % 2 ? bare : marked, r % 2 ? marked : bare};
        for (TForm1* f : order) {
            const std::vector<double> times = lineEdits(*f, 40, std::uint32_t(3 + r));
            (f == marked ? lineOurs : lineBase)
                .insert((f == marked ? lineOurs : lineBase).end(), times.begin(), times.end());
        }
    }

    // The prediction alone, on the same names.
    quill::naming::RenameCheck check;
    const std::vector<std::string> olds = marked->FileListBox1->list().items();
    QElapsedTimer t;
    t.start();
    const std::vector<std::string> lines = marked->Memo1->firstLines(fileCount);
    const double readLines = ms(t);
    t.start();
    check.setFiles(olds, [](const std::string&) { return false; });
    const double setFiles = ms(t);
    t.start();
    check.setLines(lines);
    const double setLines = ms(t);
    std::mt19937 rng(2);
    std::vector<double> checkOne;
    for (int i = 0; i < 20000; ++i) {
        const int k = 1 + std::uniform_int_distribution<int>(0, fileCount - 2)(rng);
        const std::string to = i % 2 ? lines[size_t(k)] : lines[size_t(k - 1)];
        t.start();
        check.setLine(k, to);
        checkOne.push_back(us(t));
        check.setLine(k, lines[size_t(k)]);
    }
    // The worst edit there is: names shifted up with the last file first,
    // where breaking the first pair refuses every later one.
    std::vector<std::string> chainOld, chainNew;
    for (int k = 0; k < fileCount; ++k) {
        chainOld.push_back("f" + std::to_string(fileCount - k));
        chainNew.push_back("f" + std::to_string(fileCount - k + 1));
    }
    quill::naming::RenameCheck chain;
    chain.setFiles(chainOld, [](const std::string&) { return false; });
    chain.setLines(chainNew);
    t.start();
    chain.setLine(0, "");
    const double chainBreak = ms(t);
    if (chain.refusals().size() != size_t(fileCount)) fail("the chain did not break");

    const double cold = median(coldOurs) - median(coldBase);
    const double warm = median(warmOurs) - median(warmBase);
    const double editDiff = median(editOurs) - median(editBase);
    std::printf("folder: %s, %s files, %d rounds\n", dir.c_str(), grouped(fileCount).c_str(),
                rounds);
    std::printf("%-58s %9.1f ms, without marks %9.1f ms\n", "preview after a listing, marks",
                median(coldOurs), median(coldBase));
    std::printf("%-58s %9.1f ms, without marks %9.1f ms\n", "preview again, marks",
                median(warmOurs), median(warmBase));
    std::printf("%-58s %9.1f us median, %9.1f us 99th, %9.1f us max\n",
                "edit of one line in the window, marks", median(editOurs),
                percentile(editOurs, 0.99), percentile(editOurs, 1.0));
    std::printf("%-58s %9.1f us median, %9.1f us 99th, %9.1f us max\n",
                "edit of one line in the window, without marks", median(editBase),
                percentile(editBase, 0.99), percentile(editBase, 1.0));
    std::printf("%-58s %9.1f us median, %9.1f us 99th, %9.1f us max\n",
                "check of one line alone (RenameCheck::setLine)", median(checkOne),
                percentile(checkOne, 0.99), percentile(checkOne, 1.0));
    std::printf("%-58s %9.2f ms median, %9.2f ms 99th, %9.2f ms max\n",
                "a line added or removed in the window, marks", median(lineOurs),
                percentile(lineOurs, 0.99), percentile(lineOurs, 1.0));
    std::printf("%-58s %9.2f ms median, %9.2f ms 99th, %9.2f ms max\n",
                "a line added or removed in the window, without marks", median(lineBase),
                percentile(lineBase, 0.99), percentile(lineBase, 1.0));
    std::printf("%-58s %9.1f ms\n", "reading the box's lines (TMemo::firstLines)", readLines);
    std::printf("%-58s %9.1f ms + %.1f ms\n", "prediction alone: setFiles + setLines", setFiles,
                setLines);
    printRatioRow("marks added to a preview after a listing", cold, median(coldBase), 0.5);
    printRatioRow("marks added to a preview again", warm, median(warmBase), 0.5);
    printFigureRow("marks added to an edit of one line (window)", std::max(0.0, editDiff), "us",
                   1000);
    printFigureRow("marks added to a line added or removed (window)",
                   std::max(0.0, median(lineOurs) - median(lineBase)), "ms", 10);
    printFigureRow("check of one line, 99th percentile (RenameCheck)", percentile(checkOne, 0.99),
                   "us", 1000);
    printFigureRow("worst edit: a chain of 100,000 broken at its first pair", chainBreak, "ms");
    return 0;
}
