#include "app/widgets/memo.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "app/widgets/display_text.h"
#include "platform/display_text.h"
#include "platform/errors.h"

namespace quill::app {
namespace {

// A block's own text: QTextDocument::toPlainText() would turn no-break spaces
// into spaces.
std::string blockBytes(const QTextBlock& block) {
    return BytesOfDisplay(block.text());
}

// A key that only moves the cursor or the focus, or a modifier alone.
bool movesOnly(const QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return true;
    default:
        return false;
    }
}

bool isBreak(char16_t c) {
    return c == '\n' || c == '\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// One line of a user's text as the box shows it: unchanged unless it holds a
// character the display mapping escapes.
void appendInsertable(QString& out, QStringView line) {
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (u < 0x80 ? u == 0 : (u >= 0xD800 && u <= 0xDFFF) || platform::escapedOnDisplay(u)) {
            if (u >= platform::escapeBase && u <= platform::escapeBase + 0xFF) continue;
            out += DisplayText(BytesOfDisplay(line));
            return;
        }
    }
    out += line;
}

// Text typed, pasted or dropped, as the box is to hold it: CR LF, CR, LF and
// the line and paragraph separators each a plain new line, so the lines the
// box shows are the lines it reads.
QString insertable(QStringView text) {
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isBreak(text[i].unicode())) continue;
        appendInsertable(out, text.mid(start, i - start));
        if (i == text.size()) break;
        out += QLatin1Char('\n');
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    return out;
}

// The bytes a shown text stands for, each line break (LF in a text to insert,
// U+2029 in the document's own) as CR LF.
size_t byteSize(QStringView text) {
    size_t n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            n += c == '\n' ? 2 : 1;
        } else if (c == QChar::ParagraphSeparator) {
            n += 2;
        } else if (c >= platform::escapeBase && c <= platform::escapeBase + 0xFF) {
            n += 1;
        } else if (c < 0x800) {
            n += 2;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                   text[i + 1].unicode() >= 0xDC00 && text[i + 1].unicode() <= 0xDFFF) {
            n += 4;
            ++i;
        } else {
            n += 3;
        }
    }
    return n;
}

size_t breakCount(QStringView text) {
    return static_cast<size_t>(text.count(QLatin1Char('\n')) +
                               text.count(QChar::ParagraphSeparator));
}

std::string limited(std::string bytes) {
    if (bytes.size() > TMemo::lineLimit) bytes.resize(TMemo::lineLimit);
    return bytes;
}

std::string limitedCopy(const std::string& bytes) {
    return bytes.size() > TMemo::lineLimit ? bytes.substr(0, TMemo::lineLimit) : bytes;
}

// Lines put into the box at once: more than a screenful, and few enough to
// take a few milliseconds. More arrive in steps of linesPerStep, as many
// steps at a time as take about stepMs, between which the window paints and
// takes events.
constexpr size_t linesAtOnce = 4000;
constexpr size_t linesPerStep = 4000;
constexpr int stepMs = 25;

// The plain text layout with each row exactly `pitch` high: a row's height
// would otherwise follow the font's own (rounded) ascent and descent.
class FixedPitchLayout : public QPlainTextDocumentLayout {
public:
    FixedPitchLayout(QTextDocument* doc, qreal pitch)
        : QPlainTextDocumentLayout(doc), pitch_(pitch) {}

    QRectF blockBoundingRect(const QTextBlock& block) const override {
        QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
        QTextLayout* layout = block.layout();
        if (!layout || rect.isNull()) return rect;
        const int lines = layout->lineCount();
        const int rows = std::max(1, lines);
        // Rows of a wrapped line already at the pitch (the stand-in font's
        // own height is 13) are not walked again: a line of megabytes has
        // tens of thousands.
        if (lines > 1 && layout->lineAt(lines - 1).y() != (lines - 1) * pitch_)
            for (int k = 1; k < lines; ++k) {
                QTextLine line = layout->lineAt(k);
                line.setPosition(QPointF(line.x(), k * pitch_));
            }
        rect.setHeight(rows * pitch_);
        return rect;
    }

private:
    qreal pitch_;
};

} // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    auto* pitched = new QTextDocument(this);
    pitched->setDocumentLayout(new FixedPitchLayout(pitched, linePitch));
    setDocument(pitched);
    pitched->setDefaultFont(font());
    // The margin is the box's, not the document's: a document's top margin
    // scrolls away with the first line.
    pitched->setDocumentMargin(0);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setBottomMargin(0);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    arrival_ = new QTimer(this);
    arrival_->setSingleShot(true);
    connect(arrival_, &QTimer::timeout, this, [this] { arriveSome(stepMs); });
    // Qt drops a block's shaped glyphs after laying it out and shapes the
    // whole block again for every paint and every blink of the cursor in it:
    // for a line of megabytes, a third of a second each time. Such lines keep
    // theirs.
    connect(document(), &QTextDocument::contentsChange, this, [this](int pos, int, int added) {
        // Any change but the box's own filling: the text is no longer
        // exactly the lines set.
        if (!inserting_) sourceShown_ = false;
        QTextDocument* doc = document();
        const QTextBlock last = doc->findBlock(pos + added);
        for (QTextBlock b = doc->findBlock(pos); b.isValid(); b = b.next()) {
            if (size_t(b.length()) > lineLimit) b.layout()->setCacheEnabled(true);
            if (b == last) break;
        }
    });
}

TMemo::~TMemo() = default;

void TMemo::setBottomMargin(int pixels) {
    setViewportMargins(textMargin, textMargin, textMargin, pixels);
}

int TMemo::shownCount() const {
    const QTextDocument* doc = document();
    const int blocks = doc->blockCount();
    return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

size_t TMemo::toCome() const {
    return arriving_ ? source_->size() - next_ : 0;
}

int TMemo::count() const {
    if (sourceShown_) return static_cast<int>(source_->size());
    return shownCount() + static_cast<int>(toCome());
}

std::string TMemo::line(int k) const {
    if (k < 0) return {};
    if (sourceShown_)
        return size_t(k) < source_->size() ? limitedCopy((*source_)[size_t(k)]) : std::string();
    const int shown = shownCount();
    if (k < shown) return limited(blockBytes(document()->findBlockByNumber(k)));
    if (size_t(k - shown) < toCome()) return limitedCopy((*source_)[next_ + size_t(k - shown)]);
    return {};
}

std::shared_ptr<const std::vector<std::string>> TMemo::firstLinesHeld(int n) const {
    if (const auto set = linesAsSet();
        set && set->size() == static_cast<size_t>(std::max(n, 0)) &&
        std::none_of(set->begin(), set->end(),
                     [](const std::string& l) { return l.size() > lineLimit; }))
        return set;
    return std::make_shared<const std::vector<std::string>>(firstLines(n));
}

std::vector<std::string> TMemo::firstLines(int n) const {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(std::max(n, 0)));
    if (sourceShown_) {
        const size_t have = std::min(source_->size(), static_cast<size_t>(std::max(n, 0)));
        for (size_t k = 0; k < have; ++k)
            out.push_back(limitedCopy((*source_)[k]));
        out.resize(static_cast<size_t>(std::max(n, 0)));
        return out;
    }
    const int lines = shownCount();
    const int fromBox = std::min(n, lines);
    const QTextDocument* doc = document();
    // The whole text in one copy, cut at its block breaks, costs a tenth of
    // asking every block for its text. It is taken only in the shape expected:
    // the blocks' texts with one break between each two and nothing else.
    const QString raw = doc->toRawText();
    if (raw.size() == doc->characterCount() - 1 &&
        raw.count(QChar::ParagraphSeparator) == doc->blockCount() - 1) {
        const QStringView text(raw);
        qsizetype start = 0;
        for (int k = 0; k < fromBox; ++k) {
            qsizetype end = text.indexOf(QChar::ParagraphSeparator, start);
            if (end < 0) end = text.size();
            out.push_back(limited(BytesOfDisplay(text.mid(start, end - start))));
            start = end + 1;
        }
    } else {
        QTextBlock block = doc->firstBlock();
        for (int k = 0; k < fromBox; ++k) {
            out.push_back(limited(blockBytes(block)));
            block = block.next();
        }
    }
    // Then the lines still to come, then empty lines.
    for (size_t k = 0; static_cast<int>(out.size()) < n && k < toCome(); ++k)
        out.push_back(limitedCopy((*source_)[next_ + k]));
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

void TMemo::add(std::string_view text) {
    finishLines();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // An empty text or one ending with a break takes the line and a break;
    // otherwise a break and the line.
    if (document()->lastBlock().length() <= 1)
        cursor.insertText(DisplayText(text) + QLatin1Char('\n'));
    else
        cursor.insertText(QLatin1Char('\n') + DisplayText(text));
}

void TMemo::clear() {
    dropArrival();
    QPlainTextEdit::clear();
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

std::string TMemo::wholeText() const {
    std::string out;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        if (b != document()->firstBlock()) out += "\r\n";
        out += blockBytes(b);
    }
    // The lines still to come, each ending with its break as the box will
    // hold them.
    if (toCome() > 0 && document()->lastBlock().length() > 1) out += "\r\n";
    for (size_t k = next_; k < next_ + toCome(); ++k) {
        out += (*source_)[k];
        out += "\r\n";
    }
    return out;
}

void TMemo::setWholeText(std::string_view text) {
    const std::string normalized = templates::normalizeLineBreaks(text);
    checkCapacity(normalized);
    dropArrival();
    QString shown;
    shown.reserve(static_cast<qsizetype>(normalized.size()));
    size_t start = 0;
    size_t longest = 0;
    while (start <= normalized.size()) {
        const size_t end = normalized.find("\r\n", start);
        const size_t stop = end == std::string::npos ? normalized.size() : end;
        longest = std::max(longest, stop - start);
        AppendDisplayText(shown, std::string_view(normalized).substr(start, stop - start));
        if (end == std::string::npos) break;
        shown += QLatin1Char('\n');
        start = end + 2;
    }
    replaceText(shown, longest);
}

void TMemo::setLines(const std::vector<std::string>& lines) {
    setLines(std::vector<std::string>(lines));
}

void TMemo::setLines(std::vector<std::string>&& lines) {
    dropArrival();
    // Building the text and setting it once keeps many lines fast; each
    // line's bytes are escaped, so none of them can split into two.
    size_t longest = 0;
    for (const std::string& l : lines)
        longest = std::max(longest, l.size());
    source_ = std::make_shared<const std::vector<std::string>>(std::move(lines));
    const std::vector<std::string>& all = *source_;
    const size_t first = std::min(all.size(), linesAtOnce);
    QString shown;
    size_t bytes = 0;
    for (size_t k = 0; k < first; ++k)
        bytes += all[k].size() + 1;
    shown.reserve(static_cast<qsizetype>(bytes));
    for (size_t k = 0; k < first; ++k) {
        AppendDisplayText(shown, all[k]);
        shown += QLatin1Char('\n');
    }
    next_ = first;
    arrived_ = first;
    arriving_ = first < all.size();
    inserting_ = true;
    replaceText(shown, longest);
    inserting_ = false;
    sourceShown_ = true;
    if (!arriving_) return;
    // The steps are no edits the user could undo.
    document()->setUndoRedoEnabled(false);
    arrival_->start(0);
}

void TMemo::arriveSome(int budgetMs) {
    if (!arriving_) return;
    QElapsedTimer t;
    t.start();
    // Held here: nothing the steps signal may take the lines away meanwhile.
    const std::shared_ptr<const std::vector<std::string>> keep = source_;
    const std::vector<std::string>& all = *keep;
    QTextCursor end(document());
    while (next_ < all.size()) {
        const size_t stop = std::min(all.size(), next_ + linesPerStep);
        QString shown;
        // After a line the user left without its break, as add() does.
        if (document()->lastBlock().length() > 1) shown += QLatin1Char('\n');
        for (size_t k = next_; k < stop; ++k) {
            AppendDisplayText(shown, all[k]);
            shown += QLatin1Char('\n');
        }
        end.movePosition(QTextCursor::End);
        inserting_ = true;
        end.insertText(shown);
        inserting_ = false;
        next_ = stop;
        arrived_ = stop;
        if (budgetMs >= 0 && t.elapsed() >= budgetMs) break;
    }
    if (next_ < all.size()) {
        arrival_->start(0);
        return;
    }
    arrival_->stop();
    arriving_ = false;
    document()->setUndoRedoEnabled(true);
    emit linesArrived();
}

void TMemo::finishLines() {
    arriveSome(-1);
}

void TMemo::dropArrival() {
    if (!arriving_) return;
    arrival_->stop();
    arriving_ = false;
    document()->setUndoRedoEnabled(true);
}

// Qt lays out a line with no break opportunity in time that grows with the
// square of its length (a 1 MiB word takes minutes); a box holding a line
// longer than lineLimit breaks lines anywhere instead. The mode changes
// before a text that needs it and after one that no longer does, so the
// costly layout never runs.
void TMemo::replaceText(const QString& shown, size_t longest) {
    const bool anywhere = longest > lineLimit;
    if (anywhere) setWordWrapMode(QTextOption::WrapAnywhere);
    setPlainText(shown);
    if (!anywhere) setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

bool TMemo::takes(QStringView text) const {
    const QTextDocument* doc = document();
    const QString removed = textCursor().selectedText();
    const size_t addedBreaks = breakCount(text);
    const size_t removedBreaks = breakCount(removed);
    const auto breaks = static_cast<size_t>(doc->blockCount() - 1);
    if (addedBreaks > removedBreaks && breaks - removedBreaks + addedBreaks > lineCapacity)
        return false;
    const size_t added = byteSize(text);
    const size_t dropped = byteSize(removed);
    if (added <= dropped) return true;
    // No character stands for more than three bytes: most boxes are far
    // enough from the limit that their text need not be counted.
    const size_t most = 3 * static_cast<size_t>(doc->characterCount());
    if (most + added - dropped <= capacity) return true;
    return byteSize(doc->toRawText()) + added - dropped <= capacity;
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    // A key that may edit waits for the lines still to come (it may edit
    // any of them, and the user's edits are undone one by one); moving
    // through the lines in so far does not.
    if (arriving_ && !movesOnly(*event)) finishLines();
    // Shift+Enter would put a line separator inside the line: a new line as
    // with Enter.
    if (event->matches(QKeySequence::InsertLineSeparator)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), ushort(event->count()));
        keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    if (isReadOnly()) return QPlainTextEdit::keyPressEvent(event);
    const bool enter = event->matches(QKeySequence::InsertParagraphSeparator);
    QString text;
    if (enter)
        text = QStringLiteral("\n");
    else if (!event->text().isEmpty() && event->text().front().isPrint())
        text = insertable(event->text());
    if (!text.isEmpty() && !takes(text)) {
        QApplication::beep();
        event->accept();
        return;
    }
    // A key without printable text (Backspace, Delete, Ctrl+C/V/X/Z and the
    // other shortcuts, whose text is a control character) is the box's own.
    if (enter || text.isEmpty() || text == event->text())
        return QPlainTextEdit::keyPressEvent(event);
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    event->accept();
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) finishLines();
    const QString commit = insertable(event->commitString());
    const bool fits = takes(commit);
    if (commit == event->commitString() && fits) return QPlainTextEdit::inputMethodEvent(event);
    if (!fits) QApplication::beep();
    QInputMethodEvent clean(event->preeditString(), event->attributes());
    clean.setCommitString(fits ? commit : QString(), event->replacementStart(),
                          event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&clean);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) return;
    finishLines();
    const QString text = insertable(source->text());
    if (!takes(text)) {
        // The paste is not a command of the program, but its refusal is shown
        // like the load's.
        if (onShowError)
            onShowError(std::make_exception_ptr(EInvalidOperation("Text exceeds memo capacity")));
        return;
    }
    if (wordWrapMode() != QTextOption::WrapAnywhere) {
        for (const QStringView l : QStringView(text).split(QLatin1Char('\n')))
            if (size_t(l.size()) > lineLimit) {
                setWordWrapMode(QTextOption::WrapAnywhere);
                break;
            }
    }
    QMimeData plain;
    plain.setText(text);
    QPlainTextEdit::insertFromMimeData(&plain);
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    finishLines();
    QPlainTextEdit::contextMenuEvent(event);
}

} // namespace quill::app
