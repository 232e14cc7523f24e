// The whole road on a folder of 100,000 images (and 6,000 other files, the
// template files among them): the program starts (the window
// shown with its first listing on the screen), a preview, the rename and the
// listing after it; the peak memory of all that; then the window's own filling
// of FileListBox1 and Memo1 against plain Qt widgets given the same lines.
//
//   bench_road [folder] [rounds]
//
// The default folder is under /dev/shm (tmpfs), else the temporary directory.
// It is made once and reused: every run renames the files back at its end.
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/application.h"
#include "app/form1.h"
#include "bench/bench_folder.h"
#include "bench/bench_report.h"
#include "bench/paint_wait.h"
#include "bench/window_probe.h"
#include "naming/rename.h"
#include "tests/support/disk.h"

namespace fs = std::filesystem;
using quill::app::TForm1;
using quill::bench::fail;
using quill::bench::PaintWatch;
using quill::bench::scanName;

namespace {

constexpr int fileCount = 100000;
constexpr int otherCount = 6000; // entries the image mask skips

// The name the preview gives scanName(i) with the opening fields.
std::string renamedName(int i) {
    return "k0" + std::to_string(1 + i / 1000) + "_" + std::to_string(1 + i % 1000) + ".jpg";
}

// QUILL_BENCH_FRAMES=<folder>: keeps a picture of each window as it stood
// when its time was taken, to see that both show the same lines.
void keepFrame(QWidget& window, const char* name) {
    const QString folder = qEnvironmentVariable("QUILL_BENCH_FRAMES");
    if (!folder.isEmpty()) window.grab().save(folder + QLatin1Char('/') + QLatin1String(name));
}

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

long peakKiB() {
    return quill::testing::peakResidentKiB();
}

bool onTmpfs(const fs::path& dir) {
    return quill::testing::fileSystemMagic(dir.string()) == quill::testing::tmpfsMagic;
}

// Our side: a new main window whose list has read the folder while hidden, so
// that the timed part is the boxes taking 100,000 lines and the window coming
// on the screen with both painted.
double fillOurs(const std::vector<std::string>& previewLines, double* refill) {
    const std::unique_ptr<TForm1> window = quill::app::MakeMainWindow();
    TForm1& form = *window;
    form.FileListBox1->list().show();
    PaintWatch watch{form.FileListBox1->viewport(), form.Memo1->viewport()};
    QElapsedTimer t;
    t.start();
    form.FileListBox1->list().onItemsChanged();
    form.Memo1->setLines(previewLines);
    if (!watch.wait(&form)) fail("the window was not painted");
    const double shown = ms(t);
    keepFrame(form, "ours.png");
    // The same again in the window on the screen, as after a preview.
    watch.reset();
    t.restart();
    form.FileListBox1->list().onItemsChanged();
    form.Memo1->setLines(previewLines);
    if (!watch.wait(&form)) fail("the window was not painted");
    *refill = ms(t);
    return shown;
}

// The baseline: the same two boxes, where the window has them, made of plain
// Qt widgets and filled the fastest plain way from the same byte strings.
double fillPlain(const std::vector<std::string>& names, const std::vector<std::string>& lines,
                 const QFont& font, double* refill) {
    QWidget window;
    window.setFixedSize(763, 405);
    window.setFont(font);
    auto* list = new QListWidget(&window);
    list->setGeometry(8, 8, 225, 361);
    list->setUniformItemSizes(true);
    auto* memo = new QPlainTextEdit(&window);
    memo->setGeometry(232, 8, 225, 361);
    PaintWatch watch{list->viewport(), memo->viewport()};
    const auto fill = [&] {
        QStringList items;
        items.reserve(qsizetype(names.size()));
        for (const std::string& n : names)
            items << QString::fromUtf8(n.data(), qsizetype(n.size()));
        list->addItems(items);
        QString text;
        for (const std::string& l : lines) {
            text += QString::fromUtf8(l.data(), qsizetype(l.size()));
            text += QLatin1Char('\n');
        }
        memo->setPlainText(text);
    };
    QElapsedTimer t;
    t.start();
    fill();
    if (!watch.wait(&window)) fail("the plain window was not painted");
    const double shown = ms(t);
    keepFrame(window, "plain.png");
    watch.reset();
    t.restart();
    list->clear();
    fill();
    if (!watch.wait(&window)) fail("the plain window was not painted");
    *refill = ms(t);
    return shown;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path dir = quill::bench::windowFolder(argc, argv, "quill-bench-road");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    quill::bench::prepareImages(dir, fileCount, scanName, otherCount);
    // The template files the window loads at start, with the opening lines.
    quill::bench::writeTemplates(dir, "ucheta\r\nzaveritel\r\n",
                                 "list_ucheta\r\nlist_zaveritel\r\n");
    fs::current_path(dir);
    bool failed = false;
    quill::bench::catchWindowErrors(failed);

    // Start: from the application object to the window on the screen with the
    // first listing painted.
    QElapsedTimer t;
    t.start();
    quill::app::TApplication app(argc, argv);
    std::unique_ptr<TForm1> window = quill::app::MakeMainWindow();
    TForm1* const form = window.get();
    PaintWatch listWatch{form->FileListBox1->viewport()};
    PaintWatch memoWatch{form->Memo1->viewport()};
    if (!listWatch.wait(form)) fail("the window was not painted");
    const double start = ms(t);
    const int listed = form->FileListBox1->list().count();

    memoWatch.reset();
    t.restart();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    if (!memoWatch.wait(form)) fail("the preview was not painted");
    const double preview = ms(t);
    const int lines = form->Memo1->count();
    const std::vector<std::string> previewLines = form->Memo1->firstLines(lines);

    listWatch.reset();
    t.restart();
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    if (!listWatch.wait(form)) fail("the new listing was not painted");
    const double rename = ms(t);
    const long peak = peakKiB();
    const std::vector<std::string> renamed = form->FileListBox1->list().items();
    const auto newNames = std::count_if(renamed.begin(), renamed.end(),
                                        [](const std::string& n) { return n.rfind("k0", 0) == 0; });
    if (failed || listed != fileCount || lines != fileCount || newNames != fileCount)
        fail("the road did not rename the folder as expected");
    const QFont font = form->font();
    window.reset();

    const bool tmpfs = onTmpfs(dir);
    std::printf("folder %s (%s), %d images listed, %d preview lines\n", dir.c_str(),
                tmpfs ? "tmpfs" : "not tmpfs", listed, lines);
    quill::bench::printFigureRow("road: start (window shown, first listing painted)", start, "ms");
    quill::bench::printFigureRow("road: preview (Memo1 painted)", preview, "ms");
    quill::bench::printFigureRow("road: rename + listing again (painted)", rename, "ms");
    quill::bench::printFigureRow(std::string("whole road, 100,000 files") +
                                     (tmpfs ? " on tmpfs" : " (not tmpfs)"),
                                 start + preview + rename, "ms", tmpfs ? 2000 : 0);
    quill::bench::printFigureRow("peak memory of the whole road (max RSS)", double(peak) / 1024,
                                 "MiB");

    // The window's filling against the plain widgets, taking turns, with the
    // names of the listing after the rename and the preview's lines.
    std::vector<double> ours, plain, oursAgain, plainAgain;
    for (int r = 0; r < rounds; ++r) {
        for (int turn = 0; turn < 2; ++turn) {
            double again = 0;
            if ((turn == 0) == (r % 2 == 0)) {
                ours.push_back(fillOurs(previewLines, &again));
                oursAgain.push_back(again);
            } else {
                plain.push_back(fillPlain(renamed, previewLines, font, &again));
                plainAgain.push_back(again);
            }
        }
    }
    if (failed) fail("an error was shown while filling the boxes");
    std::printf("filling, median of %d rounds each\n", rounds);
    quill::bench::printRatioRow("fill FileListBox1 + Memo1, 100,000 lines, window shown",
                                quill::bench::median(ours), quill::bench::median(plain), 1.5);
    quill::bench::printRatioRow("refill both in the window on the screen",
                                quill::bench::median(oursAgain), quill::bench::median(plainAgain),
                                0);

    // Put the names back for the next run.
    std::vector<std::string> back;
    back.reserve(renamed.size());
    for (int i = 0; i < fileCount; ++i)
        back.push_back(scanName(i));
    std::vector<std::string> from;
    for (int i = 0; i < fileCount; ++i)
        from.push_back(renamedName(i));
    quill::naming::RenameFiles(from, back);
    return 0;
}
