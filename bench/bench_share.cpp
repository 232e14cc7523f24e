// The window on a slow share: the passthrough of tests/support/fuse_mount.h with a
// set delay before every operation (10 ms: a share over a network), 1,000
// images. The longest time the window's thread goes without taking a tick
// of a timer on it, over the start, the preview and its marks, the rename,
// the toggle and the save; the preview until its lines show and until its
// marks show; the rename beside the same moves made by a plain loop of the
// mover on that folder; and the ways the folder is asked, now and as they
// were (every new name looked up alone, every untyped entry looked up one
// after the other), in operations per file and time.
//
//   bench_share [files] [delay-ms]
//
// The operations of each step, by kind, go to the standard error. At 1,000
// files and 10 ms the run takes about six minutes, most of it the renames.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/application.h"
#include "app/error_display.h"
#include "app/form1.h"
#include "app/preview/preview_marks.h"
#include "app/work/background_work.h"
#include "app/work/command_runner.h"
#include "bench/bench_folder.h"
#include "bench/bench_report.h"
#include "bench/paint_wait.h"
#include "bench/window_probe.h"
#include "filelist/file_list.h"
#include "naming/folder_probe.h"
#include "naming/rename.h"
#include "platform/dir_listing.h"
#include "platform/move_file.h"
#include "tests/support/disk.h"
#include "tests/support/fuse_mount.h"

using quill::bench::PaintWatch;
using quill::bench::printFigureRow;
using quill::bench::printRatioRow;

namespace {

// Presses OK on the next message box that shows.
void okOnNextBox() {
    quill::bench::onNextBox([](QMessageBox& box) { box.accept(); });
}

// The directory calls as they were: every untyped entry looked up after the
// one before.
class OneByOne : public quill::platform::DirectorySystem {
public:
    int changeDirectory(const std::string& path) override { return real().changeDirectory(path); }
    quill::platform::ReadingEnd
    readCurrentDirectory(const quill::platform::EntryVisitor& visit) override {
        return real().readCurrentDirectory(visit);
    }
    bool isDirectory(std::string_view name) override { return real().isDirectory(name); }
};

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int delay = argc > 2 ? std::atoi(argv[2]) : 10;
    int qtArgc = 1;
    quill::app::TApplication app(qtArgc, argv);
    quill::testing::FuseMount share;
    if (!share.missing().isEmpty()) {
        std::printf("bench_share: skipped: %s\n", qPrintable(share.missing()));
        return 0;
    }
    for (int i = 0; i < files; ++i)
        quill::bench::makeEmptyFile(share.source() + "/" + quill::bench::scanName(i));
    quill::testing::writeFile(share.source() + "/memo2.txt", "ucheta\r\nzaveritel\r\n");
    quill::testing::writeFile(share.source() + "/memo3.txt", "list_ucheta\r\nlist_zaveritel\r\n");
    quill::app::SetErrorPresenter([](const std::string& text, const std::string&) {
        quill::bench::fail("the window showed an error: " + text);
    });
    if (!quill::testing::enterFolder(share.path())) quill::bench::fail("cannot enter the mount");
    share.setDelay(delay);
    const std::string at = " (" + quill::bench::grouped(size_t(files)) + " files, " +
                           std::to_string(delay) + " ms per operation)";
    auto last = share.counts();
    const auto perFile = [&](unsigned long long before) {
        std::string kinds;
        const auto now = share.counts();
        for (const auto& [kind, n] : now)
            if (n != last[kind]) kinds += " " + kind + " " + std::to_string(n - last[kind]);
        last = now;
        std::fprintf(stderr, "  (operations:%s)\n", kinds.c_str());
        return double(share.total() - before) / files;
    };

    quill::bench::Heartbeat heart;
    double longest = 0;
    QElapsedTimer t;

    // Start: the window is made (it reads the template files before it
    // shows), then comes up with its first listing beside it.
    t.start();
    auto form = quill::app::MakeMainWindow();
    quill::app::TForm1& f = *form;
    printFigureRow("share: window made, template files read, before it shows" + at, ms(t), "ms");
    heart.start();
    PaintWatch shown{f.FileListBox1};
    shown.wait(&f);
    quill::bench::waitUntil(
        [&] { return f.FileListBox1->list().count() == files && f.commandRunner().idle(); });
    printFigureRow("share: start until the list is filed" + at, ms(t), "ms");
    longest = std::max(longest, heart.stop());
    const auto* marks = f.findChild<quill::app::PreviewMarks*>();

    // Preview: the lines, then the marks.
    PaintWatch memo{f.Memo1};
    PaintWatch marksPainted{f.Memo1->viewport()};
    heart.start();
    auto ops = share.total();
    t.start();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    memo.wait(&f);
    const double lines = ms(t);
    // Painted again once the answer came: the strip "checking" goes.
    marksPainted.reset();
    quill::bench::waitUntil([&] { return !marks->checking(); });
    if (!marksPainted.wait(&f)) quill::bench::fail("the marks were not painted");
    const double marked = ms(t);
    printFigureRow("share: Button1 until the lines are painted" + at, lines, "ms", 300);
    printFigureRow("share: Button1 until the marks are painted" + at, marked, "ms");
    printFigureRow("share: operations per file for the marks", perFile(ops), "ops");
    longest = std::max(longest, heart.stop());

    // Rename: the window's, then the same moves back by a plain loop.
    const std::vector<std::string> olds = f.FileListBox1->list().items();
    const std::vector<std::string> news = f.Memo1->firstLines(files);
    heart.start();
    ops = share.total();
    t.start();
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    const double window = ms(t);
    const double renameOps = perFile(ops);
    longest = std::max(longest, heart.stop());
    if (f.FileListBox1->list().items() == olds) quill::bench::fail("the rename did not go through");
    ops = share.total();
    t.start();
    for (int k = 0; k < files; ++k)
        if (quill::platform::fileMover().moveFile(news[size_t(k)], olds[size_t(k)]) != 0)
            quill::bench::fail("the plain loop was refused at " + std::to_string(k));
    const double plain = ms(t);
    printRatioRow("share: rename (window, listing after) vs a loop of the mover" + at, window,
                  plain, 1.1);
    printFigureRow("share: operations per file, window's rename", renameOps, "ops");
    printFigureRow("share: operations per file, plain loop of the mover", perFile(ops), "ops");
    // The same moves once more through the machinery alone: RenameFiles
    // through the command runner, with its progress and stop, and the box after 0.5 s.
    ops = share.total();
    t.start();
    f.commandRunner().run({QStringLiteral("Переименование файлов")},
                          [&](quill::platform::Progress& progress) {
                              if (quill::naming::RenameFiles(olds, news, &progress) != olds.size())
                                  quill::bench::fail("RenameFiles stopped");
                          });
    const double beside = ms(t);
    const double besideOps = perFile(ops);
    ops = share.total();
    t.start();
    for (int k = 0; k < files; ++k)
        if (quill::platform::fileMover().moveFile(news[size_t(k)], olds[size_t(k)]) != 0)
            quill::bench::fail("the plain loop was refused at " + std::to_string(k));
    printRatioRow("share: RenameFiles on the worker thread vs a loop of the mover" + at, beside,
                  ms(t), 1.1);
    printFigureRow("share: operations per file, RenameFiles on the worker thread", besideOps,
                   "ops");

    // The toggle (two listings) and the save.
    heart.start();
    t.start();
    QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
    printFigureRow("share: show-all toggle (two listings)" + at, ms(t), "ms");
    longest = std::max(longest, heart.stop());
    heart.start();
    okOnNextBox();
    t.start();
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    printFigureRow("share: save until its confirmation is closed" + at, ms(t), "ms");
    longest = std::max(longest, heart.stop());
    printFigureRow("share: longest time the window's thread was busy", longest, "ms", 100);
    form.reset();
    quill::app::WaitForBackgroundWork();

    // The folder's answers for the marks: one lookup per name as they were,
    // one reading now.
    std::vector<std::string> asked;
    for (int i = 0; i < files; ++i)
        asked.push_back("k0" + std::to_string(i) + "_.jpg");
    ops = share.total();
    t.start();
    for (const std::string& name : asked)
        (void)quill::naming::FolderProbe::exists(name);
    const double each = ms(t);
    const double eachOps = perFile(ops);
    ops = share.total();
    t.start();
    const quill::naming::FolderProbe probe(olds);
    int seen = 0;
    probe.read([&](std::string_view) { ++seen; });
    printRatioRow("share: the marks' answers, one reading vs a lookup per name", ms(t), each, 0);
    printFigureRow("share: operations per file, a lookup per name", eachOps, "ops");
    printFigureRow("share: operations per file, one reading", perFile(ops), "ops");

    // A share that tells no types (gvfs): the listing's lookups, many in
    // flight vs one after the other.
    share.setUntyped(true);
    const std::string mask = quill::filelist::imageMask;
    ops = share.total();
    t.start();
    quill::filelist::Listing many = quill::filelist::ReadListing(share.path(), mask);
    const double inFlight = ms(t);
    const double inFlightOps = perFile(ops);
    OneByOne oneByOne;
    quill::platform::ScopedFake<quill::platform::DirectorySystem> installed(oneByOne);
    ops = share.total();
    t.start();
    quill::filelist::Listing single = quill::filelist::ReadListing(share.path(), mask);
    if (single.names != many.names || int(many.names.size()) != files)
        quill::bench::fail("the untyped listings differ");
    printRatioRow("share: untyped listing, 16 lookups in flight vs one by one" + at, inFlight,
                  ms(t), 0);
    printFigureRow("share: operations per file, untyped listing (in flight)", inFlightOps, "ops");
    printFigureRow("share: operations per file, untyped listing (one by one)", perFile(ops), "ops");
    quill::testing::enterFolder("/");
    return 0;
}
