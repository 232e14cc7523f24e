// The whole road on a folder of 100,000 images: the window comes up (first
// listing), a preview, the rename and the listing after it; then the same
// boxes filled the plain Qt way, as the baseline for the window's own work.
// Run: bench_road [folder]  (default: a folder under /dev/shm, else $TMPDIR)
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

#include "app/application.h"
#include "app/error_display.h"
#include "app/form1.h"
#include "naming/rename.h"

namespace fs = std::filesystem;
using quill::app::Form1;

namespace {

constexpr int fileCount = 100000;

std::string originalName(int i) {
    return "scan_" + std::to_string(1 + i / 1000) + "_" + std::to_string(1 + i % 1000) + ".jpg";
}

void prepareFolder(const fs::path& dir) {
    fs::create_directories(dir);
    int present = 0;
    for (const auto& e : fs::directory_iterator(dir)) present += e.is_regular_file();
    if (present == fileCount + 6000) return;
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < fileCount; ++i) std::fclose(std::fopen((dir / originalName(i)).c_str(), "w"));
    for (int i = 0; i < 6000; ++i) // entries the image mask skips
        std::fclose(std::fopen((dir / ("note_" + std::to_string(i) + ".txt")).c_str(), "w"));
}

double ms(QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    quill::app::TApplication app(argc, argv);
    fs::path dir = argc > 1 ? fs::path(argv[1])
                   : fs::exists("/dev/shm") ? fs::path("/dev/shm/quill-bench-road")
                                            : fs::temp_directory_path() / "quill-bench-road";
    prepareFolder(dir);
    fs::current_path(dir);
    quill::app::SetErrorPresenter([](const std::string& text, const std::string&) {
        std::fprintf(stderr, "error: %s\n", text.c_str());
    });

    QElapsedTimer t;
    t.start();
    Form1 = new quill::app::TForm1();
    Form1->Build();
    Form1->show();
    QApplication::processEvents();
    const double start = ms(t);
    const int listed = Form1->FileListBox1->list().count();

    t.restart();
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QApplication::processEvents();
    const double preview = ms(t);
    const int lines = Form1->Memo1->count();

    t.restart();
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    QApplication::processEvents();
    const double rename = ms(t);
    const auto renamed = Form1->FileListBox1->list().items();

    std::printf("folder: %s, %d images listed, %d preview lines\n", dir.c_str(), listed, lines);
    std::printf("%-44s %9.1f ms\n", "start (window shown, first listing)", start);
    std::printf("%-44s %9.1f ms\n", "preview", preview);
    std::printf("%-44s %9.1f ms\n", "rename + listing again", rename);
    std::printf("%-44s %9.1f ms\n", "whole road", start + preview + rename);
    std::printf("%-44s %9ld KiB\n", "peak memory (max RSS)", peakKiB());

    // Baseline: the same lines put into plain widgets the fastest plain way.
    std::vector<std::string> previewLines = Form1->Memo1->lines();
    QStringList items;
    QString text;
    for (int i = 0; i < lines; ++i) {
        items << QString::fromStdString(renamed[size_t(i)]);
        text += QString::fromStdString(previewLines[size_t(i)]) + '\n';
    }
    t.restart();
    Form1->FileListBox1->list().onItemsChanged();
    Form1->Memo1->setLines(previewLines);
    QApplication::processEvents();
    const double ours = ms(t);
    QWidget plain;
    auto* list = new QListWidget(&plain);
    list->setUniformItemSizes(true);
    auto* memo = new QPlainTextEdit(&plain);
    plain.show();
    QApplication::processEvents();
    t.restart();
    list->addItems(items);
    memo->setPlainText(text);
    QApplication::processEvents();
    const double base = ms(t);
    std::printf("%-44s %9.1f ms\n", "fill FileListBox1 + Memo1 (100,000 lines)", ours);
    std::printf("%-44s %9.1f ms\n", "baseline QListWidget + QPlainTextEdit", base);
    std::printf("%-44s %9.2f x\n", "ratio", ours / base);

    // Put the names back for the next run.
    std::vector<std::string> back;
    for (const auto& n : renamed) {
        // k0<a>_<b>.jpg -> scan_<a>_<b>.jpg
        const auto us = n.find('_');
        back.push_back("scan_" + n.substr(2, us - 2) + n.substr(us));
    }
    quill::naming::RenameFiles(renamed, back);
    delete Form1;
    Form1 = nullptr;
    return 0;
}
