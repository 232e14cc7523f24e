// Listing a folder of 100,000 matching names (106,000 entries: besides, 2,000
// other files, 2,000 hidden images, 2,000 folders named like images): the file list
// against a plain readdir + suffix check + strcasecmp sort, and the list box
// against that plain listing fed to QListWidget::addItems. The folder is made
// once in the temporary directory and reused by later runs. The order follows
// the locale of the environment (LC_ALL, LC_COLLATE, LANG), so run it under
// each locale of interest. Prints the ratios at the end.
#include <QApplication>
#include <QListWidget>
#include <QStringList>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/widgets/file_list_box.h"
#include "bench/bench_report.h"
#include "bench/paint_wait.h"
#include "filelist/file_list.h"
#include "platform/display_text.h"
#include "tests/support/disk.h"

namespace {

constexpr int matching = 100000;
constexpr int others = 6000;

std::string benchFolder() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("quill-bench-listing-" + std::to_string(matching));
    return dir.string();
}

// 100,000 images with varied names and case, then 2,000 other files, 2,000
// hidden images and 2,000 folders named like images.
void makeFolder(const std::string& dir) {
    const std::string done = dir + "/.complete";
    if (std::filesystem::exists(done)) return;
    std::filesystem::create_directories(dir);
    const char* stems[] = {"IMG_", "scan ", "Photo-", "ucheta_", "отчёт_", "DSC"};
    const char* exts[] = {".jpg", ".tif", ".JPG", ".Tif"};
    const auto touch = [&](const std::string& name) {
        quill::testing::writeFile(dir + "/" + name, {});
    };
    for (int i = 0; i < matching; ++i)
        touch(stems[i % 6] + std::to_string((i * 7919) % matching) + "_" + std::to_string(i) +
              exts[i % 4]);
    for (int i = 0; i < others / 3; ++i) {
        touch("notes" + std::to_string(i) + (i % 2 ? ".txt" : ".png"));
        touch(".hidden" + std::to_string(i) + ".jpg");
        quill::testing::makeFolder(dir + "/folder" + std::to_string(i) + ".jpg");
    }
    touch(".complete");
}

void BM_PlainReaddirSort(benchmark::State& state) {
    const std::string dir = benchFolder();
    size_t n = 0;
    for (auto _ : state) {
        auto names = quill::testing::plainImageListing(dir);
        n = names.size();
        benchmark::DoNotOptimize(names.data());
    }
    state.counters["names"] = double(n);
}
BENCHMARK(BM_PlainReaddirSort)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

void BM_FileListRefresh(benchmark::State& state) {
    quill::filelist::FileList list(benchFolder());
    list.show();
    for (auto _ : state)
        list.refresh();
    state.counters["names"] = double(list.count());
}
BENCHMARK(BM_FileListRefresh)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// A new list box shown on the screen: its first listing, the model, the layout
// and the paint.
void BM_FileListBoxShow(benchmark::State& state) {
    int rows = 0;
    for (auto _ : state) {
        quill::app::TFileListBox box(nullptr, benchFolder());
        box.resize(225, 361);
        quill::bench::PaintWatch painted{box.viewport()};
        if (!painted.wait(&box)) state.SkipWithError("not painted");
        rows = box.model()->rowCount();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_FileListBoxShow)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// The yardstick for the box: the plain listing handed to a QListWidget.
void BM_ListWidgetAddItems(benchmark::State& state) {
    int rows = 0;
    for (auto _ : state) {
        QStringList texts;
        for (const auto& name : quill::testing::plainImageListing(benchFolder()))
            texts << QString::fromStdU16String(quill::platform::decodeForDisplay(name));
        QListWidget widget;
        widget.setUniformItemSizes(true);
        widget.resize(225, 361);
        widget.addItems(texts);
        quill::bench::PaintWatch painted{widget.viewport()};
        if (!painted.wait(&widget)) state.SkipWithError("not painted");
        rows = widget.count();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ListWidgetAddItems)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication takes the locale from the environment, as the program does.
    QApplication app(argc, argv);
    quill::bench::initializeInterleaved(argc, argv);
    makeFolder(benchFolder());
    const char* collate = std::setlocale(LC_COLLATE, nullptr);
    std::printf("folder %s, LC_COLLATE=%s\n", benchFolder().c_str(), collate ? collate : "?");
    quill::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto row = [&](const std::string& step, const char* ours, const char* base,
                         double target) {
        if (reporter.has(ours) && reporter.has(base))
            quill::bench::printRatioRow(step, reporter.ms[ours], reporter.ms[base], target);
    };
    const std::string locale = std::string(" (") + (collate ? collate : "?") + ")";
    row("listing + sorting 100,000 of 106,000 entries" + locale, "BM_FileListRefresh",
        "BM_PlainReaddirSort", 2.0);
    row("list box: listing, filled, shown" + locale, "BM_FileListBoxShow", "BM_ListWidgetAddItems",
        0);
    benchmark::Shutdown();
    return 0;
}
