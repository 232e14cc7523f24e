/*
 * Keeps a text box's lines as one string with CR LF breaks and finds single lines by scanning for
 * those breaks. Whole texts enter through normalizeLineBreaks and checkCapacity, so the scans need
 * to look for only one kind of break. No line index is stored: count, line and lines each work
 * from the current text.
 */
#include "templates/line_list.h"

#include <algorithm>

#include "platform/errors.h"

namespace quill::templates {

std::string normalizeLineBreaks(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\0') break;
        if (c == '\n') {
            out += "\r\n";
        } else if (c == '\r') {
            out += "\r\n";
            // Skips the LF of a CR LF pair, so "a\r\nb" keeps one break while "\r\r\n" gives two.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> LineList::lines() const {
    std::vector<std::string> out;
    const int n = count();
    out.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        out.push_back(line(k));
    return out;
}

// count and line scan the text without splitting it into copies.
int TextLineList::count() const {
    int n = 0;
    for (size_t pos = 0; pos < text_.size(); ++n) {
        const size_t end = text_.find("\r\n", pos);
        // An unterminated rest is one more line: "a\r\nb" gives 2, "a\r\n" gives 1.
        if (end == std::string::npos) return n + 1;
        pos = end + 2;
    }
    return n;
}

std::string TextLineList::line(int k) const {
    if (k < 0) return {};
    size_t pos = 0;
    // Walks from the start on each call, so reading every line this way costs quadratic time;
    // lines() splits once instead.
    for (int i = 0; i < k; ++i) {
        const size_t end = text_.find("\r\n", pos);
        if (end == std::string::npos) return {};
        pos = end + 2;
    }
    if (pos >= text_.size()) return {};
    const size_t end = text_.find("\r\n", pos);
    const size_t len = (end == std::string::npos ? text_.size() : end) - pos;
    return text_.substr(pos, std::min(len, lineLimit));
}

std::vector<std::string> TextLineList::lines() const {
    std::vector<std::string> out = splitLines(text_);
    // Cut here too, so that each entry equals what line() returns.
    for (std::string& l : out)
        if (l.size() > lineLimit) l.resize(lineLimit);
    return out;
}

void TextLineList::add(std::string_view text) {
    // A closing break stays closing: "" plus "b" gives "b\r\n", but "a" plus "b" gives "a\r\nb".
    if (text_.empty() || text_.ends_with("\r\n")) {
        text_ += text;
        text_ += "\r\n";
    } else {
        text_ += "\r\n";
        text_ += text;
    }
}

void LineList::checkCapacity(std::string_view normalized) {
    if (normalized.size() > capacity) throw EInvalidOperation("Text exceeds memo capacity");
    size_t lines = 0;
    for (size_t at = normalized.find('\n'); at != std::string_view::npos;
         at = normalized.find('\n', at + 1))
        if (++lines > lineCapacity) throw EInvalidOperation("Text exceeds memo capacity");
}

void LineList::checkLoadable(std::string_view fileBytes) {
    // Refuses by raw size before a copy is made. Normalising can double the size: 3 MiB of bare
    // LFs pass here, then fail as 6 MiB.
    if (fileBytes.size() > capacity) throw EInvalidOperation("Text exceeds memo capacity");
    checkCapacity(normalizeLineBreaks(fileBytes));
}

void TextLineList::setWholeText(std::string_view text) {
    std::string normalized = normalizeLineBreaks(text);
    // Checked before the move, so a refused text leaves the old one in place.
    checkCapacity(normalized);
    text_ = std::move(normalized);
}

} // namespace quill::templates
