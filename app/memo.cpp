/*
 * Treats each text block of a plain-text box as one line of bytes, converted to display text on
 * the way in and back on the way out. An empty last block stands for a closing line break and is
 * not counted as a line; setLines leaves one on purpose, and add looks for it to decide where its
 * own break goes. Nothing is cached, so a read sees the document as it stands, the user's typing
 * included.
 */
#include "app/memo.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/display_text.h"
#include "platform/errors.h"

namespace quill::app {
namespace {

QString toDisplay(std::string_view bytes) {
    return QString::fromStdU16String(platform::decodeForDisplay(bytes));
}

// A block's own text: QTextDocument::toPlainText() would turn no-break spaces
// into spaces.
std::string blockBytes(const QTextBlock& block) {
    return platform::encodeFromDisplay(block.text().toStdU16String());
}

} // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
}

int TMemo::count() const {
    const QTextDocument* doc = document();
    const int blocks = doc->blockCount();
    // A block's length includes its separator, so 1 means no text: an empty box has one block and
    // 0 lines, "a\n" has two blocks and 1 line, "a\nb" has two and 2.
    return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

std::string TMemo::line(int k) const {
    if (k < 0 || k >= count()) return {};
    std::string bytes = blockBytes(document()->findBlockByNumber(k));
    // The limit counts bytes after the conversion, not characters on the screen.
    if (bytes.size() > lineLimit) bytes.resize(lineLimit);
    return bytes;
}

// Gives n entries, those past the last line empty, and none for a negative n. Walking with next()
// spares a lookup by number for each line.
std::vector<std::string> TMemo::firstLines(int n) const {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(std::max(n, 0)));
    const int lines = count();
    QTextBlock block = document()->firstBlock();
    for (int k = 0; k < n; ++k) {
        if (k < lines) {
            std::string bytes = blockBytes(block);
            if (bytes.size() > lineLimit) bytes.resize(lineLimit);
            out.push_back(std::move(bytes));
            block = block.next();
        } else {
            out.emplace_back();
        }
    }
    return out;
}

void TMemo::add(std::string_view text) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // An empty text or one ending with a break takes the line and a break;
    // otherwise a break and the line.
    if (document()->lastBlock().length() <= 1)
        cursor.insertText(toDisplay(text) + QLatin1Char('\n'));
    else
        cursor.insertText(QLatin1Char('\n') + toDisplay(text));
}

void TMemo::clear() { QPlainTextEdit::clear(); }

std::string TMemo::wholeText() const {
    std::string out;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        // The break goes before each block but the first, so a closing one survives: "a\n" comes
        // out as "a\r\n".
        if (b != document()->firstBlock()) out += "\r\n";
        out += blockBytes(b);
    }
    return out;
}

void TMemo::setWholeText(std::string_view text) {
    const std::string normalized = templates::normalizeLineBreaks(text);
    // Thrown before the box is touched, so the old text stays.
    if (normalized.size() > capacity) throw EInvalidOperation("Text exceeds memo capacity");
    QString shown;
    shown.reserve(static_cast<qsizetype>(normalized.size()));
    size_t start = 0;
    // With <= a closing break still gets its empty last piece: for "a\r\n" start reaches 3, the
    // size, and that pass adds nothing and ends the loop.
    while (start <= normalized.size()) {
        const size_t end = normalized.find("\r\n", start);
        const size_t stop = end == std::string::npos ? normalized.size() : end;
        shown += toDisplay(std::string_view(normalized).substr(start, stop - start));
        if (end == std::string::npos) break;
        shown += QLatin1Char('\n');
        start = end + 2;
    }
    setPlainText(shown);
}

void TMemo::setLines(const std::vector<std::string>& lines) {
    // Building the text and setting it once keeps 100,000 lines fast; each
    // line's bytes are escaped, so none of them can split into two.
    QString shown;
    // The last line gets a break too, so count() equals lines.size(): two lines make three blocks,
    // the empty third uncounted.
    for (const std::string& l : lines) {
        shown += toDisplay(l);
        shown += QLatin1Char('\n');
    }
    setPlainText(shown);
}

} // namespace quill::app
