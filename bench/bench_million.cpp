// The window on a folder of 1,000,000 images: a click on "Посмотреть" until
// Memo1 is painted, then until every line is in and the marks' check is done,
// and the process's peak memory once the preview is shown. The listing at
// start is not timed.
//
//   bench_million [folder]   (default: a folder under /dev/shm, else $TMPDIR;
//                             made once and kept)
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/application.h"
#include "app/error_display.h"
#include "app/form1.h"
#include "app/preview/preview_marks.h"
#include "app/work/background_work.h"
#include "app/work/command_runner.h"
#include "bench/bench_folder.h"
#include "bench/bench_report.h"
#include "bench/paint_wait.h"
#include "tests/support/disk.h"

namespace fs = std::filesystem;
using quill::app::TForm1;
using quill::bench::fail;
using quill::bench::PaintWatch;
using quill::bench::printFigureRow;
using quill::bench::scanName;

namespace {

constexpr int fileCount = 1000000;

double peakMiB() {
    return double(quill::testing::peakResidentKiB()) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path dir = quill::bench::windowFolder(argc, argv, "quill-bench-million");
    quill::bench::prepareImages(dir, fileCount);
    quill::bench::writeTemplates(dir);
    fs::current_path(dir);
    quill::app::SetErrorPresenter([](const std::string& text, const std::string&) {
        std::fprintf(stderr, "error: %s\n", text.c_str());
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    quill::app::TApplication app(argc, argv);

    // Never taken down (see the end).
    TForm1* form = quill::app::MakeMainWindow().release();
    QElapsedTimer t;
    t.start();
    PaintWatch shown{form->FileListBox1->viewport()};
    if (!shown.wait(form, 120000)) fail("the window was not painted");
    if (form->FileListBox1->list().count() != fileCount) fail("the folder was not listed");
    const double start = double(t.nsecsElapsed()) / 1e6;
    const double before = peakMiB();

    PaintWatch painted{form->Memo1->viewport()};
    t.start();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    if (!painted.wait(form, 120000)) fail("the preview was not painted");
    const double preview = double(t.nsecsElapsed()) / 1e6;
    if (form->Memo1->count() != fileCount) fail("the preview did not fill the box");
    // The rest of the lines come between paints; then the marks' check.
    const auto* marks = form->findChild<quill::app::PreviewMarks*>();
    QElapsedTimer limit;
    limit.start();
    while (form->Memo1->linesArriving() || marks->checking() || !form->commandRunner().idle()) {
        if (limit.elapsed() > 120000) fail("the preview's lines did not all come");
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    painted.reset();
    form->Memo1->viewport()->update();
    if (!painted.wait(form, 120000)) fail("the preview was not painted");
    const double all = double(t.nsecsElapsed()) / 1e6;

    std::printf("folder: %s, 1,000,000 files\n", dir.c_str());
    std::printf("%-58s %9.1f ms, peak %.1f MiB\n", "start: window shown, first listing painted",
                start, before);
    printFigureRow("preview of 1,000,000 files, click until Memo1 painted", preview, "ms", 2000);
    printFigureRow("preview of 1,000,000 files, until every line is in and marked", all, "ms");
    printFigureRow("peak memory, 1,000,000 files listed and previewed", peakMiB(), "MiB", 700);
    std::fflush(stdout);
    // Ends here: taking the window down costs time that measures nothing.
    std::_Exit(0);
}
