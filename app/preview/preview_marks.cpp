#include "app/preview/preview_marks.h"

#include <QEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "app/desktop/readable_text.h"
#include "app/widgets/file_list_box.h"
#include "app/widgets/memo.h"
#include "app/work/background_work.h"
#include "platform/errors.h"

namespace quill::app {

namespace {

// Up to this many lines changed in place are rechecked one by one; up to
// linesSpliced lines that came, went or changed are spliced into the check;
// a larger change (a preview, a long paste) reads the box again.
constexpr int linesCheckedOneByOne = 64;
constexpr int linesSpliced = 4096;
// The accessible description names at most this many lines.
constexpr int linesDescribed = 20;

QColor blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The colour of the candidates that stands out most on `background`.
QColor clearestOn(const QColor& background, std::initializer_list<QColor> candidates) {
    QColor best;
    double bestRatio = 0;
    for (const QColor& c : candidates)
        if (const double r = ContrastRatio(c, background); r > bestRatio) {
            best = c;
            bestRatio = r;
        }
    return best;
}

// Drawn over the box; takes no input and no focus.
class Overlay : public QWidget {
public:
    Overlay(QWidget* memo, const char* name) : QWidget(memo) {
        setObjectName(QString::fromLatin1(name));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(memo->rect());
        hide();
    }

protected:
    QColor base() const { return parentWidget()->palette().color(QPalette::Base); }
    QColor text() const { return parentWidget()->palette().color(QPalette::Text); }
    void drawFrame(QPainter& p, const QColor& colour) {
        QPen pen(colour);
        pen.setWidth(2);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

QString describeRefusal(const naming::RefusedPair& r, const naming::FolderRules& rules) {
    QString why;
    switch (r.reason) {
    case naming::Refusal::invalidName:
        why = QStringLiteral("недопустимое имя");
        break;
    case naming::Refusal::nameTooLong:
        why = rules.length == naming::NameLength::bytes
                  ? QStringLiteral("имя длиннее %1 байт").arg(rules.nameMax)
                  : QStringLiteral("имя длиннее %1 знаков").arg(rules.nameMax);
        break;
    case naming::Refusal::invalidCharacter:
        why = QStringLiteral("знак, которого не примет файловая система папки");
        break;
    case naming::Refusal::accessDenied:
        why = QStringLiteral("в папку нельзя писать");
        break;
    case naming::Refusal::fileGone:
        why = QStringLiteral("файла уже нет");
        break;
    case naming::Refusal::nameInFolder:
        why = QStringLiteral("имя занято файлом папки");
        break;
    case naming::Refusal::nameHeld:
        why = QStringLiteral("имя ещё у файла списка");
        break;
    case naming::Refusal::nameRenamedTo:
        why = QStringLiteral("это имя получит файл строкой выше");
        break;
    case naming::Refusal::none:
        break;
    }
    return QStringLiteral("строка %1 — %2 (%3)")
        .arg(r.index + 1)
        .arg(why, QString::fromStdString(ioErrorMessage(r.code)));
}

} // namespace

QString outOfDateText() {
    return QStringLiteral("Эти имена составлены для других файлов: нажмите «Посмотреть»");
}

QString checkingText() {
    return QStringLiteral("Проверка имён в папке…");
}

// What one reading of the folder told: its rules and every entry's name (as
// stored and, where the folder folds case, as its key).
struct FolderAnswer {
    std::shared_ptr<const naming::FolderProbe> probe;
    std::unordered_set<std::string> names;
    bool read = false; // the reading went to its end
};

QString undoHintText(bool journaled) {
    return journaled ? QStringLiteral("Ctrl+Z в списке файлов отменит переименование")
                     : QStringLiteral("Ctrl+Z в списке файлов отменит переименование, "
                                      "но только пока окно открыто");
}

// Red on light and dark bases alike.
class MissingLinesFrame : public Overlay {
public:
    explicit MissingLinesFrame(QWidget* memo) : Overlay(memo, missingLinesFrameName) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawFrame(p, clearestOn(base(), {QColor(220, 0, 0), QColor(255, 96, 96)}));
    }
};

// Grey, halfway between the box's text and its background, so it shows on
// any theme and reads as no alarm; its line takes a strip of its own at the
// foot of the box, below the last row of text.
class OutOfDateSign : public Overlay {
public:
    // What it says is its property "message" too.
    explicit OutOfDateSign(TMemo* memo) : Overlay(memo, outOfDateSignName), memo_(memo) {
        setProperty("message", message());
    }

    // Two lines at least, more when the text needs them at the box's width.
    int stripHeight() const {
        const QRect room(0, 0, memo_->contentsRect().width() - 8, 10000);
        const int needed = fontMetrics().boundingRect(room, Qt::TextWordWrap, message()).height();
        return std::max(2 * fontMetrics().lineSpacing(), needed) + 6;
    }
    // The strip with this text, and the frame (and the hint) with it when
    // asked; an empty text hides both.
    void setShown(const QString& text, bool framed) {
        if (text != text_ || framed != framed_) {
            text_ = text;
            framed_ = framed;
            setProperty("message", message());
            if (!isHidden() && !text.isEmpty()) memo_->setBottomMargin(stripHeight());
            update();
        }
        const bool shown = !text.isEmpty();
        if (shown == !isHidden()) return;
        memo_->setBottomMargin(shown ? stripHeight() : 0);
        setVisible(shown);
    }
    void setHint(const QString& hint) {
        if (hint == hint_) return;
        hint_ = hint;
        setProperty("message", message());
        if (!isHidden()) memo_->setBottomMargin(stripHeight());
        update();
    }
    // The hint goes with the out-of-date sign only.
    QString message() const {
        return hint_.isEmpty() || !framed_ ? text_ : text_ + QLatin1Char('\n') + hint_;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor grey = blend(base(), text(), 0.5);
        // Across the box's whole inside, under the rows' side margins too.
        const QRect inside = memo_->contentsRect();
        const QRect strip(inside.left(), memo_->viewport()->geometry().bottom() + 1, inside.width(),
                          stripHeight());
        p.fillRect(strip, blend(base(), text(), 0.08));
        p.setPen(grey);
        p.drawLine(strip.topLeft(), strip.topRight());
        p.setPen(text());
        p.drawText(strip.adjusted(4, 3, -4, -3),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, message());
        if (framed_) drawFrame(p, grey);
    }

private:
    TMemo* memo_;
    QString text_;
    bool framed_ = false;
    QString hint_;
};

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
    linesUnread_ = true;
    if (memo_->count() > 0) checkAgainstList(false);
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
    return outOfDate_ ? State::outOfDate : State::current;
}

bool PreviewMarks::marking() const {
    return state() == State::current && !checking_;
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
    if (memo_->count() == 0) {
        // Checked when lines come.
        outOfDate_ = false;
        linesUnread_ = true;
        ++checks_;
        checking_ = false;
    } else if (list_->list().items() == check_.oldNames()) {
        outOfDate_ = false;
        checkAgainstList(false);
    } else {
        outOfDate_ = true;
        ++checks_;
        checking_ = false;
    }
    bringUpToDate();
}

void PreviewMarks::filesRenamed() {
    if (!alive()) return;
    renamedUnderListing_ = true;
    if (!outOfDate_ && memo_->count() > 0) checkAgainstList(true);
    bringUpToDate();
}

void PreviewMarks::namesWritten(const std::vector<std::string>& names) {
    if (!alive() || outOfDate_ || memo_->count() == 0) return;
    // The folder is read again for them, as for any change of the folder.
    (void)names;
    checkAgainstList(false);
    bringUpToDate();
}

void PreviewMarks::setUndoHint(const QString& hint) {
    if (alive()) sign_->setHint(hint);
}

void PreviewMarks::checkAgainstList(bool checkListed) {
    // The folder is asked beside the window; the check waits for its answer.
    const unsigned check = ++checks_;
    auto answer = std::make_shared<FolderAnswer>();
    const std::shared_ptr<BackgroundJob> job = RunInBackground(
        this,
        [answer, items = list_->list().items()] {
            auto probe = std::make_shared<naming::FolderProbe>(items);
            answer->read = probe->read([&](std::string_view name) { answer->names.emplace(name); });
            answer->probe = std::move(probe);
        },
        [this, answer, check, checkListed](std::exception_ptr failure) {
            if (check != checks_ || !alive()) return;
            if (failure) answer->read = false;
            folderAnswered(answer, checkListed);
        });
    // A folder that answers within a frame shows its marks at once.
    if (!job->waitFor(briefWaitMs) && check == checks_) {
        checking_ = true;
        dirty_ = true;
    }
}

void PreviewMarks::folderAnswered(const std::shared_ptr<const FolderAnswer>& answer,
                                  bool checkListed) {
    checking_ = false;
    const std::vector<std::string>& items = list_->list().items();
    if (answer->probe) probe_ = answer->probe;
    folded_.clear();
    if (probe_->rules().foldsCase)
        for (const std::string& item : items)
            folded_.emplace(probe_->key(item), item);
    // Every name is answered from the one reading; a folder that could not
    // be read is asked name by name.
    naming::NameExists exists = naming::FolderProbe::exists;
    if (answer->read)
        exists = [answer](const std::string& name) { return answer->names.count(name) != 0; };
    check_.setFiles(items, std::move(exists), checkListed || renamedUnderListing_, {},
                    probe_->rules());
    readAllLines();
    bringUpToDate();
}

// On a folder that folds case, a line that differs from a listed name in
// letter case only names that listed file, as the rename finds it: it is
// checked as that name. Any other line is checked by its key, so that lines
// that differ only in case meet as the folder has them meet.
std::string PreviewMarks::forCheck(std::string line) const {
    if (folded_.empty()) return line;
    std::string key = probe_->key(line);
    const auto it = folded_.find(key);
    return it == folded_.end() ? key : it->second;
}

void PreviewMarks::readAllLines() {
    std::vector<std::string> lines = memo_->firstLines(check_.fileCount());
    if (!folded_.empty())
        for (std::string& line : lines)
            line = forCheck(std::move(line));
    check_.setLines(std::move(lines));
    linesUnread_ = false;
    blocks_ = memo_->document()->blockCount();
    dirty_ = true;
}

void PreviewMarks::contentsChange(int pos, int, int added) {
    if (!alive()) return;
    dirty_ = true;
    QTextDocument* doc = memo_->document();
    if (memo_->count() == 0) {
        // Nothing to check until lines come (a preview empties the box
        // first); an answer for the lines gone is not waited for.
        outOfDate_ = false;
        linesUnread_ = true;
        ++checks_;
        checking_ = false;
        return;
    }
    if (outOfDate_) {
        // The user takes the lines as theirs: they pair with the list as now.
        outOfDate_ = false;
        checkAgainstList(false);
        return;
    }
    // The answer awaited is checked against the lines as they are then.
    if (checking_) return;
    if (linesUnread_) {
        // New lines (a preview): checked against the folder as it is now.
        linesUnread_ = false;
        checkAgainstList(false);
        return;
    }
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
            lines.push_back(forCheck(memo_->line(k)));
        check_.spliceLines(first.blockNumber(), changed - shift, std::move(lines),
                           [this](int k) { return forCheck(memo_->line(k)); });
        return;
    }
    const int end = std::min(last.blockNumber(), check_.fileCount() - 1);
    for (int k = first.blockNumber(); k <= end; ++k)
        check_.setLine(k, forCheck(memo_->line(k)));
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
        sign_->setShown(now == State::current && checking_ ? checkingText() : QString(), false);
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

// What a screen reader hears of the marks: the state, and which lines would
// be refused and why.
void PreviewMarks::describe() {
    QString text;
    switch (state()) {
    case State::empty:
        break;
    case State::outOfDate:
        text = outOfDateText() + QLatin1Char('.');
        break;
    case State::current: {
        if (checking_) {
            text = checkingText();
            break;
        }
        int refused = 0;
        QStringList named;
        const int lines = std::min(check_.fileCount(), memo_->count());
        // The refused pairs past the box's lines are the files without a line.
        int left = check_.refusedCount();
        for (int k = 0; k < lines && left > 0; ++k) {
            if (!check_.code(k)) continue;
            --left;
            if (++refused <= linesDescribed)
                named << describeRefusal({k, check_.code(k), check_.reason(k)}, probe_->rules());
        }
        if (refused) {
            text = QStringLiteral("Переименование отклонит строки: ") +
                   named.join(QStringLiteral("; "));
            if (refused > linesDescribed)
                text += QStringLiteral("; и ещё %1").arg(refused - linesDescribed);
            text += QLatin1Char('.');
        }
        if (const int missing = filesWithoutLine()) {
            if (!text.isEmpty()) text += QLatin1Char(' ');
            text += QStringLiteral("Файлов без строки: %1.").arg(missing);
        }
        break;
    }
    }
    if (text == description_) return;
    description_ = text;
    memo_->setAccessibleDescription(text);
}

} // namespace quill::app
