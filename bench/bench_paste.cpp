// A long line pasted into a box of the window: the time from the paste until
// the window is idle again (the box painted, no event waiting), and the
// processor time the idle window takes in the second after it. Memo1 holds a
// preview of 1,000 files with its marks, the line pasted into marked; the
// pasted line has no blank, the hardest case for wrapping. A plain
// QPlainTextEdit of Memo2's size shows what Qt's own layout of the line takes.
// A line over the capacity of a box (4 MiB) is refused whole.
//
//   bench_paste [folder]   (default: a folder under /dev/shm, else $TMPDIR)
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/application.h"
#include "app/error_display.h"
#include "app/form1.h"
#include "bench/bench_folder.h"
#include "bench/bench_report.h"
#include "bench/paint_wait.h"
#include "tests/support/disk.h"

namespace fs = std::filesystem;
using quill::app::TForm1;
using quill::bench::fail;
using quill::bench::PaintWatch;
using quill::bench::printFigureRow;

namespace {

constexpr int fileCount = 1000;

double cpuSeconds() {
    return quill::testing::cpuSeconds();
}

struct Result {
    double pasteMs;
    double idlePercent;
};

// Pastes `text` at the end of the box's first line and waits until the window
// is idle; then measures a second of idling; then takes the paste back.
// A refused paste changes nothing to paint: the time runs until its message
// has been shown and no event waits.
Result pasteInto(QWidget& form, QPlainTextEdit& box, const QString& text, bool refused) {
    const QString before = box.toPlainText();
    box.setFocus();
    QTextCursor c(box.document());
    c.movePosition(QTextCursor::EndOfBlock);
    box.setTextCursor(c);
    auto* mime = new QMimeData;
    mime->setText(text);
    QApplication::clipboard()->setMimeData(mime);
    QApplication::processEvents();

    PaintWatch watch{box.viewport()};
    QElapsedTimer t;
    t.start();
    box.paste();
    if (refused) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    } else if (!watch.wait(&form, 600000)) {
        fail("the box was not painted");
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;

    const double cpu = cpuSeconds();
    QElapsedTimer idle;
    idle.start();
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double percent = 100 * (cpuSeconds() - cpu) / (double(idle.nsecsElapsed()) / 1e9);

    box.setPlainText(before);
    QApplication::processEvents();
    return {ms, percent};
}

} // namespace

int main(int argc, char** argv) {
    const fs::path dir = quill::bench::windowFolder(argc, argv, "quill-bench-paste");
    quill::bench::prepareImages(dir, fileCount,
                                [](int i) { return "scan_1_" + std::to_string(i) + ".jpg"; });
    quill::bench::writeTemplates(dir);
    fs::current_path(dir);
    int errors = 0;
    quill::app::SetErrorPresenter([&](const std::string& text, const std::string&) {
        ++errors;
        std::fprintf(stderr, "error: %s\n", text.c_str());
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    quill::app::TApplication app(argc, argv);

    const std::unique_ptr<TForm1> window = quill::app::MakeMainWindow();
    TForm1* form = window.get();
    PaintWatch shown{form->FileListBox1->viewport()};
    if (!shown.wait(form)) fail("the window was not painted");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QApplication::processEvents();
    if (form->Memo1->count() != fileCount) fail("the preview did not fill the box");
    // A duplicate, so that the line pasted into is a marked one.
    {
        QTextCursor c(form->Memo1->document()->findBlockByNumber(0));
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.insertText(form->Memo1->document()->findBlockByNumber(1).text());
    }
    QApplication::processEvents();

    // What Qt itself takes: a plain box of Memo2's size, font and wrapping.
    QWidget plainWindow;
    plainWindow.resize(200, 200);
    auto* plain = new QPlainTextEdit(&plainWindow);
    plain->setGeometry(form->Memo2->geometry().translated(-form->Memo2->x(), -form->Memo2->y()));
    plain->setFont(form->Memo2->font());
    plain->setWordWrapMode(QTextOption::WrapAnywhere);
    plain->setPlainText(QStringLiteral("ucheta\nzaveritel\n"));
    PaintWatch plainShown{plain->viewport()};
    if (!plainShown.wait(&plainWindow)) fail("the plain box was not painted");

    struct Box {
        const char* name;
        QWidget* window;
        QPlainTextEdit* memo;
    } boxes[] = {{"Memo1", form, form->Memo1},
                 {"Memo2", form, form->Memo2},
                 {"plain QPlainTextEdit as Memo2", &plainWindow, plain}};
    // 4 MB is the longest line a box takes (4 MiB); a longer paste is refused
    // whole, with its message.
    for (const int mb : {1, 4, 10}) {
        const QString text(mb * 1000 * 1000, QLatin1Char('x'));
        for (const Box& b : boxes) {
            const bool refused = b.window == form && mb > 4;
            const int errorsBefore = errors;
            const Result r = pasteInto(*b.window, *b.memo, text, refused);
            if ((errors > errorsBefore) != refused)
                fail("a paste was refused or taken unexpectedly");
            const std::string step = "paste of " + std::to_string(mb) + " MB, " + b.name +
                                     (refused ? " (refused)" : "") + ", until idle";
            const bool ours = b.window == form;
            printFigureRow(step, r.pasteMs, "ms", ours ? 2000 : 0);
            if (ours)
                printFigureRow(std::string("processor use of the idle window after it (") + b.name +
                                   ", " + std::to_string(mb) + " MB)",
                               r.idlePercent, "%", 5);
        }
    }
    return 0;
}
