// The page window on 600 dpi A4 scans (4960 × 7016): a colour JPEG and a
// bilevel G4 TIFF.
//  - From the cursor's move in Memo1 to the page painted, beside the decoder
//    alone at the same scale (limit: < 100 ms).
//  - Down held through 1,000 lines of such pages, 30 presses a second as a
//    keyboard repeats: the longest the window's thread was busy (< 50 ms),
//    how many pages the view is behind when the key is let go (at most one),
//    and the process's peak memory (< 300 MB).
//  - On the passthrough file system at 10 ms per operation: the longest the
//    window's thread was busy, and the page's time beside reading its file
//    alone (limit: the read + 100 ms).
//
//   bench_page [folder]   (default: a folder under $TMPDIR, else /var/tmp)
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "app/application.h"
#include "app/error_display.h"
#include "app/form1.h"
#include "app/page/page_view.h"
#include "app/page/page_window.h"
#include "app/work/background_work.h"
#include "app/work/command_runner.h"
#include "bench/bench_folder.h"
#include "bench/bench_report.h"
#include "tests/support/disk.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/page_images.h"

namespace fs = std::filesystem;
using quill::app::PageWindow;
using quill::app::TForm1;
using quill::bench::fail;
using quill::bench::printFigureRow;
using quill::bench::printRatioRow;

namespace {

constexpr int pageWidth = 4960, pageHeight = 7016;
constexpr int lines = 1000;

std::string pageName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "page_%04d.%s", i, i % 2 ? "tif" : "jpg");
    return name;
}

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// The longest the window's thread went without taking a 1 ms timer's tick.
class Heartbeat {
public:
    Heartbeat() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = ms(clock_);
            if (now - last_ > longest) longest = now - last_;
            last_ = now;
        });
        timer_.setTimerType(Qt::PreciseTimer);
        clock_.start();
        timer_.start(1);
    }
    void reset() {
        longest = 0;
        last_ = ms(clock_);
    }
    double longest = 0;

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
};

void putCursorOn(TForm1& f, int line) {
    f.Memo1->setTextCursor(QTextCursor(f.Memo1->document()->findBlockByNumber(line)));
}

// Takes events until the view has painted the page of `line`.
bool waitPainted(PageWindow& w, int line, int timeoutMs = 20000) {
    QElapsedTimer t;
    t.start();
    bool painted = false;
    const auto c = QObject::connect(w.view(), &quill::app::PageView::painted, [&] {
        painted = painted || (w.shownLine() == line && w.view()->showsPage());
    });
    while (!painted && t.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents);
    QObject::disconnect(c);
    return painted;
}

double decoderAlone(const std::string& file, QSize box) {
    QElapsedTimer t;
    t.start();
    const std::unique_ptr<quill::page::ByteSource> source = quill::page::openPageFile(file);
    quill::page::DecodeRequest r;
    r.boxWidth = box.width();
    r.boxHeight = box.height();
    const quill::page::DecodedPage p = quill::page::decodePage(*source, r);
    if (p.picture.width <= 0) fail("the decoder made nothing");
    return ms(t);
}

double readAlone(const std::string& file) {
    QElapsedTimer t;
    t.start();
    quill::page::FileSource source(file);
    std::vector<char> buffer(1 << 20); // the reads the loader makes
    std::uint64_t at = 0;
    while (size_t got = source.readAt(at, buffer.data(), buffer.size()))
        at += got;
    return ms(t);
}

std::unique_ptr<TForm1> openWindow() {
    auto window = quill::app::MakeMainWindow();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) fail("the window did not come up");
    QElapsedTimer t;
    t.start();
    while (!window->FileListBox1->list().shown() || !window->commandRunner().idle())
        if (t.elapsed() > 60000)
            fail("the first listing did not end");
        else
            QApplication::processEvents();
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    window->Memo1->setFocus();
    window->ShowPage(true);
    PageWindow* w = window->pageWindow();
    if (!w || !QTest::qWaitForWindowExposed(w)) fail("the page window did not come up");
    return window;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path dir =
        argc > 1 ? fs::path(argv[1])
                 : fs::path(qEnvironmentVariableIsEmpty("TMPDIR") ? "/var/tmp"
                                                                  : qgetenv("TMPDIR").constData()) /
                       "quill-bench-page";
    fs::create_directories(dir);
    const fs::path colour = dir / "colour.master", bilevel = dir / "bilevel.master";
    // The two sheets take a few seconds to make; a folder that has them keeps them.
    if (!fs::exists(colour) &&
        !quill::testing::writePageFile(colour.string(), pageWidth, pageHeight, 3, 0, 6))
        fail("cannot write the colour page");
    if (!fs::exists(bilevel) &&
        !quill::testing::writePageFile(bilevel.string(), pageWidth, pageHeight, 1,
                                       COMPRESSION_CCITTFAX4))
        fail("cannot write the bilevel page");
    for (int i = 0; i < lines; ++i) {
        const fs::path name = dir / pageName(i);
        if (!fs::exists(name)) fs::create_hard_link(i % 2 ? bilevel : colour, name);
    }
    quill::bench::writeTemplates(dir);
    std::printf("pages: colour JPEG %.1f MB, bilevel G4 TIFF %.2f MB\n",
                double(fs::file_size(colour)) / 1e6, double(fs::file_size(bilevel)) / 1e6);
    fs::current_path(dir);
    quill::app::SetErrorPresenter([](const std::string& text, const std::string&) {
        fail("the window showed an error: " + text);
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    quill::app::TApplication app(qtArgc, argv);

    {
        std::unique_ptr<TForm1> window = openWindow();
        TForm1& f = *window;
        PageWindow& w = *f.pageWindow();
        if (f.Memo1->count() != lines) fail("the preview did not fill Memo1");
        Heartbeat beat;

        // The cursor's move to a page not read ahead, to the page painted.
        for (const int kind : {0, 1}) {
            std::vector<double> ours, alone;
            for (int r = 0; r < 9; ++r) {
                const int line = 100 + 40 * r + kind;
                QElapsedTimer t;
                t.start();
                putCursorOn(f, line);
                if (!waitPainted(w, line)) fail("the page was not painted");
                ours.push_back(ms(t));
                alone.push_back(decoderAlone(pageName(line), w.view()->wantedBox()));
            }
            const QSize box = w.view()->wantedBox();
            const std::string what = kind ? "bilevel G4 TIFF" : "colour JPEG";
            std::printf("(view %d × %d pixels)\n", box.width(), box.height());
            printRatioRow("600 dpi " + what + ": cursor move to page painted vs decoder alone",
                          quill::bench::median(ours), quill::bench::median(alone), 0);
            printFigureRow("600 dpi " + what + ": cursor move to page painted",
                           quill::bench::median(ours), "ms", 100);
        }

        // Down held through the 1,000 lines.
        putCursorOn(f, 0);
        if (!waitPainted(w, 0)) fail("the first page was not painted");
        auto opened = std::make_shared<std::atomic<int>>(0);
        w.loader().open =
            [opened](const std::string& file) -> std::unique_ptr<quill::page::ByteSource> {
            ++*opened;
            return quill::page::openPageFile(file);
        };
        beat.reset();
        int pressed = 0;
        QTimer repeat;
        repeat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&repeat, &QTimer::timeout, [&] {
            if (pressed < lines - 1) {
                QTest::keyClick(f.Memo1, Qt::Key_Down);
                ++pressed;
            }
        });
        QElapsedTimer held;
        held.start();
        repeat.start(33);
        while (pressed < lines - 1)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        repeat.stop();
        const double heldMs = ms(held);
        const double busy = beat.longest;
        const int last = f.Memo1->textCursor().blockNumber();
        const int behind = w.shownLine() < 0 ? last + 1 : last - w.shownLine();
        const int openedBefore = *opened;
        QElapsedTimer release;
        release.start();
        if (!waitPainted(w, last)) fail("the last page was not painted");
        const double caughtUp = ms(release);
        std::printf("(held %.1f s for %d lines; %d files opened; at the release the view showed "
                    "line %d of %d, %d opened after it, painted %.1f ms later)\n",
                    heldMs / 1000, pressed, openedBefore, w.shownLine(), last,
                    *opened - openedBefore, caughtUp);
        printFigureRow("Down held through 1,000 pages: window's thread busy at most", busy, "ms",
                       50);
        printFigureRow("Down held through 1,000 pages: pages behind at the release", behind,
                       "pages", 1.5);
        printFigureRow("Down held through 1,000 pages: last page painted after the release",
                       caughtUp, "ms", 100);
        printFigureRow("Down held through 1,000 pages: peak memory",
                       double(quill::testing::peakResidentKiB()) / 1024.0, "MiB", 300);
        window->close();
        quill::app::WaitForBackgroundWork();
    }

    // The slow share.
    quill::testing::FuseMount share;
    if (!share.missing().isEmpty()) {
        std::printf("bench_page: the passthrough skipped: %s\n", qPrintable(share.missing()));
        return 0;
    }
    for (int i = 0; i < 12; ++i)
        fs::copy_file(i % 2 ? bilevel : colour, share.source() + "/" + pageName(i));
    quill::bench::writeTemplates(share.source());
    if (!quill::testing::enterFolder(share.path())) fail("cannot enter the mount");
    share.setDelay(10);
    {
        std::unique_ptr<TForm1> window = openWindow();
        TForm1& f = *window;
        PageWindow& w = *f.pageWindow();
        if (!waitPainted(w, 0, 60000)) fail("the first page on the share was not painted");
        Heartbeat beat;
        for (const int kind : {1, 0}) {
            // Lines whose pages were not read ahead; the read alone is of
            // another file of the kind that nothing read before (the
            // kernel keeps what it read of a file).
            const int line = kind ? 3 : 8;
            const int other = kind ? 5 : 10;
            QElapsedTimer idle;
            idle.start();
            while (!w.settled() && idle.elapsed() < 60000)
                QApplication::processEvents();
            beat.reset();
            QElapsedTimer t;
            t.start();
            putCursorOn(f, line);
            if (!waitPainted(w, line, 60000)) fail("the page on the share was not painted");
            const double shown = ms(t);
            const double read = readAlone(pageName(other));
            const std::string what = kind ? "bilevel G4 TIFF" : "colour JPEG";
            printRatioRow("passthrough 10 ms/op, " + what + ": page painted vs its file read",
                          shown, read, 0);
            printFigureRow("passthrough 10 ms/op, " + what + ": page painted less its read",
                           shown - read, "ms", 100);
            printFigureRow("passthrough 10 ms/op, " + what + ": window's thread busy at most",
                           beat.longest, "ms", 50);
        }
        window->close();
        quill::app::WaitForBackgroundWork();
    }
    return 0;
}
