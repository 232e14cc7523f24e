#include "templates/line_list.h"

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
    for (int k = 0; k < n; ++k) out.push_back(line(k));
    return out;
}

int TextLineList::count() const { return static_cast<int>(splitLines(text_).size()); }

std::string TextLineList::line(int k) const {
    const auto all = splitLines(text_);
    if (k < 0 || static_cast<size_t>(k) >= all.size()) return {};
    return all[static_cast<size_t>(k)].substr(0, lineLimit);
}

void TextLineList::add(std::string_view text) {
    if (text_.empty() || text_.ends_with("\r\n")) {
        text_ += text;
        text_ += "\r\n";
    } else {
        text_ += "\r\n";
        text_ += text;
    }
}

void TextLineList::setWholeText(std::string_view text) {
    std::string normalized = normalizeLineBreaks(text);
    if (normalized.size() > capacity) throw EInvalidOperation("Text exceeds memo capacity");
    text_ = std::move(normalized);
}

} // namespace quill::templates
