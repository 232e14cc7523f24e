#include "app/preview_marks.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

#include "app/form1.h"
#include "naming/rename_check.h"
#include "platform/move_file.h"
#include "templates/template_files.h"

namespace quill::app {

namespace {

// Up to this many lines changed in one go are rechecked one by one; a larger
// change (a preview, a paste) reads the box again.
constexpr int linesCheckedOneByOne = 64;

// Drawn over the box's own frame; it takes no input and no focus.
class MissingLinesFrame : public QWidget {
public:
    explicit MissingLinesFrame(QWidget* memo) : QWidget(memo) {
        setObjectName(QString::fromLatin1(missingLinesFrameName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(memo->rect());
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QPen pen(QColor(220, 0, 0));
        pen.setWidth(2);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

class PreviewMarks : public QObject {
public:
    explicit PreviewMarks(TForm1& form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool alive() const { return list_ && memo_; }
    void relist(bool checkListed);
    void readAllLines();
    void contentsChange(int pos, int removed, int added);
    void show();
    std::pair<int, int> blocksToMark() const;

    QPointer<filelist::TFileListBox> list_;
    QPointer<TMemo> memo_;
    MissingLinesFrame* frame_;
    naming::RenameCheck check_;
    int blocks_ = 0;                   // the box's block count at the last reading
    bool unshown_ = false;             // the marks lag behind the prediction
    int listings_ = 0;                 // new listings so far
    int listingsAtPress_ = -1;         // at the press of the rename button
    std::pair<int, int> shown_{0, -1}; // the blocks the marks were last put up for
};

PreviewMarks::PreviewMarks(TForm1& form)
    : QObject(&form), list_(form.FileListBox1), memo_(form.Memo1),
      frame_(new MissingLinesFrame(form.Memo1)) {
    setObjectName(QStringLiteral("PreviewMarks"));
    QTextDocument* doc = memo_->document();
    connect(doc, &QTextDocument::contentsChange, this, &PreviewMarks::contentsChange);
    // Emitted once the layout has taken the change in, so the visible lines
    // are known.
    connect(doc, &QTextDocument::contentsChanged, this, [this] {
        if (unshown_) show();
    });
    connect(list_->model(), &QAbstractItemModel::modelReset, this, [this] {
        ++listings_;
        relist(false);
    });
    // Scrolling, also by the text cursor (which moves the view without a
    // signal of the scroll bar). A change of the text is shown once the
    // layout has it (above).
    connect(memo_, &QPlainTextEdit::updateRequest, this, [this] {
        if (!alive()) return;
        const auto [first, last] = blocksToMark();
        if (first < shown_.first || last > shown_.second) show();
    });
    // The rename command renames files without a new listing when it fails,
    // and the save command writes the two template files: what the folder
    // holds has changed under the listing.
    connect(form.Button2, &QPushButton::pressed, this, [this] { listingsAtPress_ = listings_; });
    connect(form.Button2, &QPushButton::clicked, this, [this] {
        if (listingsAtPress_ < 0 || listingsAtPress_ == listings_) relist(true);
        listingsAtPress_ = -1;
    });
    connect(form.Button3, &QPushButton::clicked, this, [this] {
        check_.recheckName(templates::findFileName);
        check_.recheckName(templates::putFileName);
        show();
    });
    memo_->installEventFilter(this);
    memo_->viewport()->installEventFilter(this);
    relist(false);
}

bool PreviewMarks::eventFilter(QObject* watched, QEvent* event) {
    if (!alive()) return false;
    if (watched == memo_ && event->type() == QEvent::Resize) {
        frame_->setGeometry(memo_->rect());
        show();
    } else if (watched == memo_->viewport() && event->type() == QEvent::Paint) {
        // Just before the lines are drawn the layout is settled: the marks
        // catch up with whatever moved the view or rewrapped a line. Marks
        // put up unchanged repaint nothing.
        show();
    }
    return false;
}

void PreviewMarks::relist(bool checkListed) {
    if (!alive()) return;
    check_.setFiles(
        list_->list().items(),
        [](const std::string& name) { return platform::fileMover().probeFile(name) == 0; },
        checkListed);
    readAllLines();
    show();
}

void PreviewMarks::readAllLines() {
    check_.setLines(memo_->firstLines(check_.fileCount()));
    blocks_ = memo_->document()->blockCount();
    unshown_ = true;
}

void PreviewMarks::contentsChange(int pos, int, int added) {
    if (!alive()) return;
    QTextDocument* doc = memo_->document();
    unshown_ = true;
    if (doc->blockCount() != blocks_) {
        // Lines came or went: every later line now pairs with another file.
        readAllLines();
        return;
    }
    const QTextBlock first = doc->findBlock(pos);
    const QTextBlock last = doc->findBlock(std::min(pos + added, doc->characterCount() - 1));
    if (!first.isValid() || !last.isValid() ||
        last.blockNumber() - first.blockNumber() >= linesCheckedOneByOne) {
        readAllLines();
        return;
    }
    const int end = std::min(last.blockNumber(), check_.fileCount() - 1);
    for (int k = first.blockNumber(); k <= end; ++k)
        check_.setLine(k, memo_->line(k));
}

// The blocks in view and a screenful either side: marks are put up only
// where they can be seen, so their number never grows with the list.
std::pair<int, int> PreviewMarks::blocksToMark() const {
    const int top = memo_->cursorForPosition(QPoint(0, 0)).blockNumber();
    const int rows = memo_->viewport()->height() / std::max(1, memo_->fontMetrics().lineSpacing());
    return {std::max(0, top - rows - 1), top + 2 * rows + 2};
}

void PreviewMarks::show() {
    if (!alive()) return;
    unshown_ = false;
    const int lines = memo_->count();
    frame_->setVisible(check_.fileCount() > lines);

    // Put up afresh every time: the box repaints only the marks that differ.
    shown_ = blocksToMark();
    const int end = std::min({shown_.second, lines - 1, check_.fileCount() - 1});
    QList<QTextEdit::ExtraSelection> selections;
    QTextEdit::ExtraSelection mark;
    mark.format.setBackground(QColor::fromRgb(markedLineRgb));
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    QTextBlock block = memo_->document()->findBlockByNumber(shown_.first);
    for (int k = shown_.first; k <= end && block.isValid(); ++k, block = block.next()) {
        if (!check_.code(k)) continue;
        // A full-width mark without a selection covers the row of its
        // position: one per row of a wrapped line.
        const QTextLayout* layout = block.layout();
        const int rows = layout ? std::max(1, layout->lineCount()) : 1;
        for (int row = 0; row < rows; ++row) {
            mark.cursor = QTextCursor(block);
            if (row) mark.cursor.setPosition(block.position() + layout->lineAt(row).textStart());
            selections.append(mark);
        }
    }
    memo_->setExtraSelections(selections);
}

} // namespace

void AttachPreviewMarks(TForm1& form) {
    new PreviewMarks(form);
}

} // namespace quill::app
