// The whole road through the real window on a local folder of many images, and
// the longest time the window's thread was busy in each command: the start,
// the preview (its lines, then its marks), the rename with its new listing,
// the show-all toggle on and off, and the undo of the batch. Beside them the
// limits: BuildPreview alone over the listed names, the bare hand-over of the
// same lines to a plain QPlainTextEdit (one setPlainText, until painted), and
// the rename's moves by a plain loop of renameat2(RENAME_NOREPLACE).
//
//   bench_busy [files [folder]]   (without arguments: 100,000 and then
//                                  1,000,000 files; the folder under /dev/shm,
//                                  else $TMPDIR; made once and kept)
//
// "Busy" is the longest gap between two ticks of a 1 ms timer on the window's
// thread while the command runs, as bench_share measures it on a slow share.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/application.h"
#include "app/form1.h"
#include "app/preview/preview_marks.h"
#include "app/work/background_work.h"
#include "app/work/command_runner.h"
#include "bench/bench_folder.h"
#include "bench/bench_report.h"
#include "bench/paint_wait.h"
#include "bench/window_probe.h"
#include "naming/name_builder.h"
#include "naming/rename.h"
#include "tests/support/disk.h"

namespace fs = std::filesystem;
using quill::app::TForm1;
using quill::bench::fail;
using quill::bench::Heartbeat;
using quill::bench::PaintWatch;
using quill::bench::printFigureRow;
using quill::bench::printRatioRow;
using quill::bench::waitUntil;

namespace {

// Clicks "Да" on the undo's question once it shows.
void yesOnNextQuestion() {
    quill::bench::onNextBox([](QMessageBox& box) {
        for (QAbstractButton* b : box.buttons())
            if (b->text() == QStringLiteral("Да")) b->click();
    });
}

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        // Both sizes, each in a process of its own, with its own peak memory.
        bool ok = true;
        for (const char* size : {"100000", "1000000"}) {
            std::string out;
            ok = quill::testing::runProgram("/proc/self/exe", {size}, out) && ok;
            std::fputs(out.c_str(), stdout);
            std::fflush(stdout);
        }
        return ok ? 0 : 1;
    }
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    const std::string label = quill::bench::grouped(size_t(files)) + " files";
    int dirArgc = argc > 2 ? 2 : 1;
    char* dirArgv[] = {argv[0], argc > 2 ? argv[2] : nullptr};
    // A million files share bench_million's folder: the inodes of tmpfs are
    // counted, and each folder is kept.
    const std::string folderName =
        files == 1000000 ? "quill-bench-million" : "quill-bench-busy-" + std::to_string(files);
    const fs::path dir = quill::bench::windowFolder(dirArgc, dirArgv, folderName.c_str());
    quill::bench::prepareImages(dir, files);
    quill::bench::writeTemplates(dir, "ucheta\r\nzaveritel\r\n",
                                 "list_ucheta\r\nlist_zaveritel\r\n");
    // The undo's journal beside the folder, not in the user's state.
    const fs::path state = dir.string() + "-state";
    fs::create_directories(state);
    qputenv("XDG_STATE_HOME", state.c_str());
    fs::current_path(dir);
    bool failed = false;
    quill::bench::catchWindowErrors(failed);
    int qtArgc = 1;
    quill::app::TApplication app(qtArgc, argv);
    const bool tmpfs = quill::testing::fileSystemMagic(dir.string()) == quill::testing::tmpfsMagic;
    std::printf("folder %s (%s), %s\n", dir.c_str(), tmpfs ? "tmpfs" : "not tmpfs", label.c_str());

    Heartbeat heart;
    QElapsedTimer t;
    double worst = 0;
    const auto busyRow = [&](const char* step) {
        const double busy = heart.stop();
        worst = std::max(worst, busy);
        printFigureRow(label + ", busy: " + step, busy, "ms", 100);
    };

    // Start: the window made (the template files read), shown, the first
    // listing painted.
    t.start();
    auto window = quill::app::MakeMainWindow();
    TForm1& f = *window;
    heart.start();
    PaintWatch shown{f.FileListBox1->viewport()};
    if (!shown.wait(&f, 120000)) fail("the window was not painted");
    waitUntil([&] { return f.FileListBox1->list().count() == files && f.commandRunner().idle(); },
              "the first listing");
    shown.reset();
    f.FileListBox1->viewport()->update();
    shown.wait(&f);
    const double start = ms(t);
    busyRow("start");
    const auto* marks = f.findChild<quill::app::PreviewMarks*>();

    // Preview: the lines, then the marks.
    PaintWatch memo{f.Memo1->viewport()};
    heart.start();
    t.start();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    waitUntil([&] { return f.Memo1->count() == files; }, "the preview's lines");
    memo.reset();
    if (!memo.wait(&f, 120000)) fail("the preview was not painted");
    const double lines = ms(t);
    busyRow("preview until painted");
    heart.start();
    waitUntil([&] { return !f.Memo1->linesArriving(); }, "the preview's lines");
    memo.reset();
    if (!memo.wait(&f, 120000)) fail("the preview was not painted");
    const double arrived = ms(t);
    waitUntil([&] { return !marks->checking() && f.commandRunner().idle(); }, "the marks");
    QApplication::processEvents();
    const double marked = ms(t);
    busyRow("rest of the lines, marks");

    // Rename and the new listing.
    // Only the first names are kept here: copies of a million would count in
    // the peak memory.
    const std::string oldFirst = f.FileListBox1->list().items().front();
    const std::string newFirst = f.Memo1->line(0);
    const auto listStarts = [&](const std::string& name) {
        const std::vector<std::string>& items = f.FileListBox1->list().items();
        return f.commandRunner().idle() && int(items.size()) == files && items.front() == name;
    };
    PaintWatch list{f.FileListBox1->viewport()};
    heart.start();
    t.start();
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    waitUntil([&] { return listStarts(newFirst); }, "the rename");
    list.reset();
    f.FileListBox1->viewport()->update();
    list.wait(&f);
    const double rename = ms(t);
    busyRow("rename, new listing");
    const double peakRoad = double(quill::testing::peakResidentKiB()) / 1024;

    // The toggle, on and off: two listings each.
    heart.start();
    t.start();
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
    waitUntil([&] { return f.commandRunner().idle(); }, "the toggle");
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
    waitUntil([&] { return f.commandRunner().idle() && !marks->checking(); }, "the toggle");
    QApplication::processEvents();
    const double toggle = ms(t);
    busyRow("toggle on and off");

    // The undo of the batch.
    heart.start();
    t.start();
    yesOnNextQuestion();
    f.UndoAction->trigger();
    waitUntil([&] { return listStarts(oldFirst); }, "the undo");
    QApplication::processEvents();
    const double undo = ms(t);
    busyRow("undo, new listing");
    if (failed) fail("the window showed an error");
    const double peak = double(quill::testing::peakResidentKiB()) / 1024;
    // Copied once the window's figures are taken: a copy of a million names
    // on the window's thread is the benchmark's, not the window's.
    const std::vector<std::string> olds = f.FileListBox1->list().items();

    const std::string& at = label;
    printFigureRow(at + ": start, first listing painted", start, "ms");
    printFigureRow(at + ": Button1 until the lines are painted", lines, "ms", 2000);
    printFigureRow(at + ": Button1 until the last line is in", arrived, "ms");
    printFigureRow(at + ": Button1 until the marks are done", marked, "ms");
    printFigureRow(at + ": toggle on and off", toggle, "ms");
    printFigureRow(at + ": undo and its new listing", undo, "ms");
    printFigureRow(at + ": longest busy stretch, any command", worst, "ms", 100);
    printFigureRow(at + ": peak memory, start to rename", peakRoad, "MiB");
    printFigureRow(at + ": peak memory, whole road", peak, "MiB");
    const QFont font = f.font();
    window.reset();
    quill::app::WaitForBackgroundWork();

    // The limits: the names built alone, and the bare hand-over of the text.
    quill::naming::NameInputs in;
    in.findList = {"ucheta", "zaveritel"};
    in.putList = {"list_ucheta", "list_zaveritel"};
    in.findAndPut = true;
    in.fields = {"0", "", "k", "_", ".jpg"};
    t.start();
    const quill::naming::Preview built = quill::naming::BuildPreview(olds, in);
    const double build = ms(t);
    const std::vector<std::string>& news = built.lines;
    if (news.front() != newFirst) fail("BuildPreview differs from the window's lines");
    QString text;
    for (const std::string& l : news) {
        text += QLatin1StringView(l.data(), qsizetype(l.size()));
        text += QLatin1Char('\n');
    }
    double handOver = 0;
    {
        QWidget plain;
        plain.setFixedSize(763, 405);
        plain.setFont(font);
        auto* box = new QPlainTextEdit(&plain);
        box->setGeometry(232, 8, 225, 361);
        PaintWatch watch{box->viewport()};
        watch.wait(&plain);
        watch.reset();
        t.start();
        box->setPlainText(text);
        watch.wait(&plain, 120000);
        handOver = ms(t);
    }
    printFigureRow(at + ": limit: BuildPreview alone", build, "ms");
    printFigureRow(at + ": limit: setPlainText of a plain box", handOver, "ms");
    printRatioRow(at + ": lines painted vs the two limits", lines, build + handOver, 0);

    // The rename and its new listing beside the plainest way to do the same:
    // a loop of renameat2(RENAME_NOREPLACE), then readdir and a sort; both
    // ways, taking turns with each other, the median of each.
    const quill::testing::OpenFolder folder(dir.string());
    std::vector<double> loops;
    for (int round = 0; round < 2; ++round) {
        const bool forth = round % 2 == 0;
        t.start();
        if (!folder.renameAllNoReplace(forth ? olds : news, forth ? news : olds).empty())
            fail("the plain loop was refused");
        if (quill::testing::plainImageListing(dir.string()).size() != size_t(files))
            fail("the plain listing missed files");
        loops.push_back(ms(t));
    }
    printRatioRow(at + ": rename + listing vs plain loop + listing", rename,
                  quill::bench::median(loops), 1.1);
    std::fflush(stdout);
    std::_Exit(0);
}
