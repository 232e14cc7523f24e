#include "app/preview/preview_marks.h"

#include <QEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "app/desktop/readable_text.h"
#include "app/work/background_work.h"

namespace quill::app {

namespace {

// Up to this many lines changed in place are rechecked one by one; up to
// linesSpliced lines that came, went or changed are spliced into the check;
// a larger change (a preview, a long paste) reads the box again.
constexpr int linesCheckedOneByOne = 64;
constexpr int linesSpliced = 4096;
// Up to this many files the window waits briefly for the folder's answer.
constexpr int filesCheckedBriefly = 50000;
} // namespace

// What one reading of the folder told: its rules and every entry's name (as
// stored and, where the folder folds case, as its key).
struct FolderAnswer {
    std::shared_ptr<const naming::FolderProbe> probe;
    // Sorted once read; shared with the check, which asks it for names
    // later. A sorted vector holds a million names in half the memory of a
    // hash set.
    std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>();
    bool read = false; // the reading went to its end
    // The check of the lines as they stood when it was asked for, made
    // on the worker thread when the box could give them without reading
    // itself: a million lines take a second to check.
    struct Made {
        naming::CaseFoldKey spelling;
        naming::RenameCheck check;
    };
    std::unique_ptr<Made> made;
};

namespace {

// Whether the folder's reading found a name.
naming::NameExists namesAsked(std::shared_ptr<const std::vector<std::string>> names) {
    return [names = std::move(names)](const std::string& name) {
        return std::binary_search(names->begin(), names->end(), name);
    };
}

// What a check of the box's lines reads when the box gives them as set.
std::vector<std::string> linesForCheck(const std::vector<std::string>& set, int files,
                                       const naming::CaseFoldKey& spelling) {
    std::vector<std::string> lines;
    lines.reserve(size_t(files));
    for (size_t k = 0; k < set.size() && k < size_t(files); ++k) {
        std::string line =
            set[k].size() > TMemo::lineLimit ? set[k].substr(0, TMemo::lineLimit) : set[k];
        lines.push_back(spelling.changes() ? spelling(std::move(line)) : std::move(line));
    }
    lines.resize(size_t(files));
    return lines;
}

} // namespace

PreviewMarks::PreviewMarks(TMemo& memo, TFileListBox& list, QObject* parent)
    : QObject(parent), list_(&list), memo_(&memo), frame_(new MissingLinesFrame(&memo)),
      sign_(new OutOfDateSign(&memo)) {
    setObjectName(QStringLiteral("PreviewMarks"));
    QTextDocument* doc = memo_->document();
    connect(doc, &QTextDocument::contentsChange, this, &PreviewMarks::contentsChange);
    // Emitted once the layout has taken the change in, so the visible lines
    // are known.
    connect(doc, &QTextDocument::contentsChanged, this, [this] {
        if (dirty_) bringUpToDate();
    });
    connect(list_, &TFileListBox::listed, this, &PreviewMarks::listed);
    // Lines that arrive in steps are checked once, when the last is in.
    connect(memo_, &TMemo::linesArrived, this, [this] {
        if (!alive()) return;
        contentsChange(0, 0, memo_->document()->characterCount());
        bringUpToDate();
    });
    // Scrolling, also by the text cursor (which moves the view without a
    // signal of the scroll bar), before the rows are drawn. A blinking cursor
    // asks for a small rectangle and is let be.
    connect(memo_, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (!alive() || puttingUp_ || !marking()) return;
        if (dy == 0 && !rect.contains(memo_->viewport()->rect())) return;
        const auto [first, last] = blocksToMark();
        if (first < shown_.first || last > shown_.second) putUpLineMarks();
    });
    memo_->installEventFilter(this);
    memo_->viewport()->installEventFilter(this);
    // Nothing is known of the folder until the first check; an empty box
    // needs none.
    probe_ = std::make_shared<naming::FolderProbe>(naming::FolderRules{});
    if (memo_->count() > 0) check(false);
    bringUpToDate();
}

PreviewMarks::~PreviewMarks() {
    if (!memo_) return;
    memo_->setExtraSelections({});
    memo_->setBottomMargin(0);
    delete frame_;
    delete sign_;
}

bool PreviewMarks::eventFilter(QObject* watched, QEvent* event) {
    if (!alive()) return false;
    if (watched == memo_) {
        if (event->type() == QEvent::Resize) {
            frame_->setGeometry(memo_->rect());
            sign_->setGeometry(memo_->rect());
            dirty_ = true;
        } else if (event->type() == QEvent::PaletteChange) {
            dirty_ = true;
            memo_->viewport()->update();
        }
    } else if (watched == memo_->viewport() && event->type() == QEvent::Paint && dirty_) {
        // Just before the lines are drawn the layout is settled: the marks
        // catch up with a rewrap. An idle box repaints nothing here.
        bringUpToDate();
    }
    return false;
}

PreviewMarks::State PreviewMarks::state() const {
    if (!memo_ || memo_->count() == 0) return State::empty;
    return phase_ == Phase::outOfDate ? State::outOfDate : State::current;
}

bool PreviewMarks::marking() const {
    return phase_ == Phase::marking && state() == State::current;
}

std::vector<naming::RefusedPair> PreviewMarks::refusals() const {
    if (!marking()) return {};
    return check_.refusals();
}

int PreviewMarks::filesWithoutLine() const {
    if (!marking()) return 0;
    return std::max(0, check_.fileCount() - memo_->count());
}

void PreviewMarks::listed() {
    if (!alive()) return;
    renamedUnderListing_ = false;
    // The same names again keep the lines current; other names leave them
    // made for files no longer listed. An empty box has nothing to lose.
    if (memo_->count() == 0)
        awaitLines();
    else if (list_->list().items() == check_.oldNames())
        check(false);
    else
        turnOutOfDate();
    bringUpToDate();
}

void PreviewMarks::filesRenamed() {
    if (!alive()) return;
    renamedUnderListing_ = true;
    if (phase_ != Phase::outOfDate && memo_->count() > 0) check(true);
    bringUpToDate();
}

void PreviewMarks::namesWritten(const std::vector<std::string>& names) {
    if (!alive() || phase_ == Phase::outOfDate || memo_->count() == 0) return;
    // The folder is read again for them, as for any change of the folder.
    (void)names;
    check(false);
    bringUpToDate();
}

void PreviewMarks::setUndoHint(const QString& hint) {
    if (alive()) sign_->setHint(hint);
}

void PreviewMarks::awaitLines() {
    ++checks_; // an answer for the lines gone is not waited for
    phase_ = Phase::awaitingLines;
}

void PreviewMarks::turnOutOfDate() {
    ++checks_;
    phase_ = Phase::outOfDate;
}

void PreviewMarks::check(bool checkListed) {
    // The folder is asked on the worker thread; the check waits for its answer.
    const unsigned check = ++checks_;
    auto answer = std::make_shared<FolderAnswer>();
    const bool listedToo = checkListed || renamedUnderListing_;
    const int revision = memo_->document()->revision();
    std::shared_ptr<const std::vector<std::string>> lines = memo_->linesAsSet();
    if (lines) {
        // Nothing is marked until the answer: the check before goes first,
        // freed on the worker thread, so that two of a million lines are never
        // held at once.
        auto old = std::make_shared<FolderAnswer::Made>(
            FolderAnswer::Made{std::move(spelling_), std::move(check_)});
        spelling_ = naming::CaseFoldKey();
        check_ = naming::RenameCheck();
        RunInBackground(this, [old = std::move(old)]() mutable { old.reset(); }, {});
    }
    const std::shared_ptr<BackgroundJob> job = RunInBackground(
        this,
        // The listed names are copied here: made on the file system's thread
        // the copy would come from that thread's own heap, and the peak of a
        // million files would grow by 20 MB.
        [answer, items = list_->list().items(), lines = std::move(lines), listedToo]() mutable {
            auto probe = std::make_shared<naming::FolderProbe>(items);
            // Mostly the listed names: no regrowth of a million strings.
            answer->names->reserve(items.size() + items.size() / 16);
            answer->read =
                probe->read([&](std::string_view name) { answer->names->emplace_back(name); });
            std::sort(answer->names->begin(), answer->names->end());
            answer->probe = std::move(probe);
            if (!lines || !answer->read) return;
            auto made = std::make_unique<FolderAnswer::Made>();
            made->spelling = naming::CaseFoldKey(*answer->probe, items);
            const int files = int(items.size());
            made->check.setFiles(std::move(items), namesAsked(answer->names), listedToo, {},
                                 answer->probe->rules());
            made->check.setLines(linesForCheck(*lines, files, made->spelling));
            answer->made = std::move(made);
        },
        [this, answer, check, checkListed, revision](std::exception_ptr failure) {
            if (check != checks_ || !alive()) return;
            if (failure) answer->read = false;
            // Made for lines the box no longer holds: checked here instead.
            if (answer->made && memo_->document()->revision() != revision) answer->made.reset();
            checked(answer, checkListed);
        });
    // A folder that answers within a frame shows its marks at once; the
    // check of a long batch takes longer than that on any folder, and the
    // window does not wait for it.
    const bool brief = list_->list().count() <= filesCheckedBriefly;
    if (!(brief && job->waitFor(briefWaitMs)) && check == checks_) {
        phase_ = Phase::checking;
        dirty_ = true;
    }
}

void PreviewMarks::checked(const std::shared_ptr<FolderAnswer>& answer, bool checkListed) {
    phase_ = Phase::marking;
    const std::vector<std::string>& items = list_->list().items();
    if (answer->probe) probe_ = answer->probe;
    if (answer->made) {
        // The check of a million lines goes as it came: on the worker thread.
        auto old = std::make_shared<FolderAnswer::Made>(
            FolderAnswer::Made{std::move(spelling_), std::move(check_)});
        RunInBackground(this, [old = std::move(old)]() mutable { old.reset(); }, {});
        spelling_ = std::move(answer->made->spelling);
        check_ = std::move(answer->made->check);
        answer->made.reset();
        blocks_ = memo_->document()->blockCount();
        dirty_ = true;
        bringUpToDate();
        return;
    }
    spelling_ = naming::CaseFoldKey(*probe_, items);
    // Every name is answered from the one reading; a folder that could not
    // be read is asked name by name.
    naming::NameExists exists = naming::FolderProbe::exists;
    if (answer->read) exists = namesAsked(answer->names);
    check_.setFiles(items, std::move(exists), checkListed || renamedUnderListing_, {},
                    probe_->rules());
    readAllLines();
    bringUpToDate();
}

void PreviewMarks::readAllLines() {
    std::vector<std::string> lines = memo_->firstLines(check_.fileCount());
    if (spelling_.changes())
        for (std::string& line : lines)
            line = spelling_(std::move(line));
    check_.setLines(std::move(lines));
    blocks_ = memo_->document()->blockCount();
    dirty_ = true;
}

void PreviewMarks::contentsChange(int pos, int, int added) {
    if (!alive()) return;
    dirty_ = true;
    if (memo_->linesArriving()) {
        // What was checked is gone; the lines are checked once all are in.
        if (phase_ == Phase::checking || phase_ == Phase::marking) awaitLines();
        return;
    }
    QTextDocument* doc = memo_->document();
    switch (phase_) {
    case Phase::awaitingLines:
        // New lines (a preview, which empties the box first): checked against
        // the folder as it is now.
        if (memo_->count() > 0) check(false);
        return;
    case Phase::outOfDate:
        // The user takes the lines as theirs: they pair with the list as now.
        if (memo_->count() == 0)
            awaitLines();
        else
            check(false);
        return;
    case Phase::checking:
    case Phase::marking:
        // Nothing to check until lines come again.
        if (memo_->count() == 0) {
            awaitLines();
            return;
        }
        break;
    }
    // The answer awaited is checked against the lines as they are then.
    if (phase_ == Phase::checking) return;
    const QTextBlock first = doc->findBlock(pos);
    const QTextBlock last = doc->findBlock(std::min(pos + added, doc->characterCount() - 1));
    const int changed = last.blockNumber() - first.blockNumber() + 1; // lines now there
    const int shift = doc->blockCount() - blocks_;
    if (!first.isValid() || !last.isValid() || changed > linesSpliced || changed - shift < 0) {
        readAllLines();
        return;
    }
    if (shift != 0 || changed > linesCheckedOneByOne) {
        // Lines came or went: every later line moves to pair with another
        // file.
        blocks_ = doc->blockCount();
        std::vector<std::string> lines;
        for (int k = first.blockNumber(); k <= last.blockNumber(); ++k)
            lines.push_back(spelling_(memo_->line(k)));
        check_.spliceLines(first.blockNumber(), changed - shift, std::move(lines),
                           [this](int k) { return spelling_(memo_->line(k)); });
        return;
    }
    const int end = std::min(last.blockNumber(), check_.fileCount() - 1);
    for (int k = first.blockNumber(); k <= end; ++k)
        check_.setLine(k, spelling_(memo_->line(k)));
}

// The blocks in view and a screenful either side: marks are put up only
// where they can be seen, so their number never grows with the list.
std::pair<int, int> PreviewMarks::blocksToMark() const {
    const int top = memo_->cursorForPosition(QPoint(0, 0)).blockNumber();
    const int rows = memo_->viewport()->height() / std::max(1, memo_->fontMetrics().lineSpacing());
    return {std::max(0, top - rows - 1), top + 2 * rows + 2};
}

void PreviewMarks::bringUpToDate() {
    if (!alive()) return;
    dirty_ = false;
    const State now = state();
    frame_->setVisible(marking() && check_.fileCount() > memo_->count());
    if (now == State::outOfDate)
        sign_->setShown(outOfDateText(), true);
    else
        sign_->setShown(
            now == State::current && phase_ == Phase::checking ? checkingText() : QString(), false);
    putUpLineMarks();
    describe();
}

void PreviewMarks::putUpLineMarks() {
    std::vector<std::pair<int, int>> marks;
    const QColor text = memo_->palette().color(QPalette::Text);
    const QColor background = QColor::fromRgb(markedLineRgb);
    // The theme's own text colour where it reads well on the light red.
    const QColor readable = ReadableOn(background, text, 4.5);
    const QColor markText = readable == text ? QColor() : readable;
    if (marking()) {
        shown_ = blocksToMark();
        const int end = std::min({shown_.second, memo_->count() - 1, check_.fileCount() - 1});
        QTextBlock block = memo_->document()->findBlockByNumber(shown_.first);
        for (int k = shown_.first; k <= end && block.isValid(); ++k, block = block.next()) {
            if (!check_.code(k)) continue;
            // A full-width selection that runs to the start of the next block
            // covers every row of the line, wrapped or not, to the right edge.
            const QTextBlock next = block.next();
            const int stop =
                next.isValid() ? next.position() : block.position() + block.length() - 1;
            marks.emplace_back(block.position(), stop);
            // The last block has no break to run to: its last row is marked
            // by position.
            if (!next.isValid() && stop > block.position()) marks.emplace_back(stop, stop);
        }
    } else {
        shown_ = {0, -1};
    }
    // The marks' cursors move with the text: one that ends where the next
    // line starts grows when that line is typed at its start. So compare with
    // where the marks stand now, not where they were put.
    const QList<QTextEdit::ExtraSelection> standing = memo_->extraSelections();
    bool same = markText == markText_ && qsizetype(marks.size()) == standing.size();
    for (qsizetype k = 0; same && k < standing.size(); ++k)
        same = marks[size_t(k)] ==
               std::pair(standing[k].cursor.selectionStart(), standing[k].cursor.selectionEnd());
    if (same) return;
    marked_ = std::move(marks);
    markText_ = markText;
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(qsizetype(marked_.size()));
    QTextEdit::ExtraSelection mark;
    mark.format.setBackground(background);
    if (markText.isValid()) mark.format.setForeground(markText);
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    for (const auto& [from, to] : marked_) {
        mark.cursor = QTextCursor(memo_->document());
        mark.cursor.setPosition(from);
        mark.cursor.setPosition(to, QTextCursor::KeepAnchor);
        selections.append(mark);
    }
    puttingUp_ = true;
    memo_->setExtraSelections(selections);
    puttingUp_ = false;
}

// What a screen reader hears of the marks.
void PreviewMarks::describe() {
    MarksSummary marks;
    if (state() == State::outOfDate) {
        marks.shown = MarksSummary::Shown::outOfDate;
    } else if (state() == State::current && phase_ == Phase::checking) {
        marks.shown = MarksSummary::Shown::checking;
    } else if (marking()) {
        marks.shown = MarksSummary::Shown::marks;
        marks.rules = probe_->rules();
        const int lines = std::min(check_.fileCount(), memo_->count());
        // The refused pairs past the box's lines are the files without a line.
        int left = check_.refusedCount();
        for (int k = 0; k < lines && left > 0; ++k) {
            if (!check_.code(k)) continue;
            --left;
            if (++marks.refused <= linesDescribed)
                marks.named.push_back({k, check_.code(k), check_.reason(k)});
        }
        marks.filesWithoutLine = filesWithoutLine();
    }
    const QString text = describeMarks(marks);
    if (text == description_) return;
    description_ = text;
    memo_->setAccessibleDescription(text);
}

} // namespace quill::app
