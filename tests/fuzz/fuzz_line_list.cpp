// Line breaks and line lists over arbitrary text: what is loaded, saved and
// loaded again keeps its lines and its whole text.
//
// Input layout: the text to load, then optionally a zero byte and a line to
// add afterwards (the text stops at its first zero byte anyway).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "templates/line_list.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quill::templates;

namespace {

// Every CR is the start of a CR LF and every LF the end of one.
bool breaksAreCrLf(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) return false;
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return false;
    }
    return true;
}

bool hasBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// The rule restated: up to the first zero byte, LF, CR LF and lone CR each
// become CR LF.
std::string expectedNormalized(std::string_view s) {
    s = s.substr(0, s.find('\0'));
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') {
            out += "\r\n";
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

void checkList(const TextLineList& list) {
    const std::string whole = list.wholeText();
    FUZZ_CHECK(breaksAreCrLf(whole));
    FUZZ_CHECK(whole.find('\0') == std::string::npos);

    const std::vector<std::string> split = splitLines(whole);
    const std::vector<std::string> lines = list.lines();
    FUZZ_CHECK(list.count() == static_cast<int>(lines.size()));
    FUZZ_CHECK(lines.size() == split.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        FUZZ_CHECK(!hasBreak(split[k]));
        FUZZ_CHECK(lines[k].size() <= LineList::lineLimit);
        FUZZ_CHECK(lines[k] == split[k].substr(0, LineList::lineLimit));
    }
    // line(k) walks to line k, so the cross-check takes the first lines and the
    // last one to stay linear.
    const int n = list.count();
    for (int k = 0; k < std::min(n, 32); ++k)
        FUZZ_CHECK(list.line(k) == lines[static_cast<size_t>(k)]);
    if (n > 32) FUZZ_CHECK(list.line(n - 1) == lines.back());
    FUZZ_CHECK(list.line(list.count()).empty());
    FUZZ_CHECK(list.line(-1).empty());

    // The lines joined by CR LF give the whole text back, up to one final break.
    std::string joined;
    for (size_t k = 0; k < split.size(); ++k) {
        if (k) joined += "\r\n";
        joined += split[k];
    }
    FUZZ_CHECK(whole == joined || whole == joined + "\r\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string_view extra =
        zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);

    const std::string normalized = normalizeLineBreaks(input);
    FUZZ_CHECK(normalized == expectedNormalized(input));
    FUZZ_CHECK(normalizeLineBreaks(normalized) == normalized);

    TextLineList list(input);
    FUZZ_CHECK(list.wholeText() == normalized);
    checkList(list);

    // Saved and loaded again: the same whole text and the same lines.
    TextLineList again(list.wholeText());
    FUZZ_CHECK(again.wholeText() == list.wholeText());
    FUZZ_CHECK(again.lines() == list.lines());

    // Rebuilt line by line, as the window fills a box: clear, then one add each.
    const std::vector<std::string> split = splitLines(list.wholeText());
    TextLineList rebuilt(list.wholeText());
    rebuilt.clear();
    FUZZ_CHECK(rebuilt.count() == 0 && rebuilt.wholeText().empty());
    for (const std::string& line : split)
        rebuilt.add(line);
    checkList(rebuilt);
    FUZZ_CHECK(splitLines(rebuilt.wholeText()) == split);
    FUZZ_CHECK(rebuilt.wholeText() == list.wholeText() ||
               rebuilt.wholeText() == list.wholeText() + "\r\n");

    // One more line. An empty text added after a line that has no break only
    // closes that line, and the count leaves the empty line after it out.
    const std::string added(extra.substr(0, extra.find_first_of(std::string_view("\r\n\0", 3))));
    const int before = again.count();
    const std::string oldWhole = again.wholeText();
    again.add(added);
    checkList(again);
    if (added.empty() && !oldWhole.empty() && !oldWhole.ends_with("\r\n")) {
        FUZZ_CHECK(again.count() == before);
    } else {
        FUZZ_CHECK(again.count() == before + 1);
        FUZZ_CHECK(again.line(before) == added.substr(0, LineList::lineLimit));
    }
    const std::vector<std::string> now = again.lines();
    const std::vector<std::string> was = list.lines();
    FUZZ_CHECK(now.size() >= was.size() && std::equal(was.begin(), was.end(), now.begin()));
    return 0;
}
