#pragma once
// The ordered lines of a multi-line text box. Lines are bytes; the whole text
// separates them by CR LF. One final empty line is not counted.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quill::templates {

// LF, CR LF and lone CR each become CR LF; the text ends at its first zero byte.
std::string normalizeLineBreaks(std::string_view bytes);

// The lines of a CR LF text, without the empty line after a final break.
std::vector<std::string> splitLines(std::string_view crlfText);

class LineList {
public:
    static constexpr std::size_t lineLimit = 4096; // a longer line reads as its start
    // What a box takes: a text box lays out every line it holds, so a file of
    // millions of short lines would freeze the start for minutes.
    static constexpr std::size_t capacity = 4u << 20;   // bytes
    static constexpr std::size_t lineCapacity = 200000; // lines

    // Throws EInvalidOperation ("Text exceeds memo capacity") for a normalised
    // text that is larger than a box takes.
    static void checkCapacity(std::string_view normalized);
    // The same for a file's bytes as a load reads them (its size, then its
    // normalised text): what a save may write so that the next start takes it.
    static void checkLoadable(std::string_view fileBytes);

    virtual ~LineList() = default;
    virtual int count() const = 0;
    // Line k, at most lineLimit bytes of it; empty past the last line.
    virtual std::string line(int k) const = 0;
    virtual void add(std::string_view text) = 0;
    virtual void clear() = 0;
    virtual std::string wholeText() const = 0;
    // Normalises the line breaks, stops at a zero byte; throws EInvalidOperation
    // ("Text exceeds memo capacity") when the text is larger than a box takes.
    virtual void setWholeText(std::string_view text) = 0;

    // All lines, each read like line(); a box may give them in one pass.
    virtual std::vector<std::string> lines() const;
};

// A line list held as plain text, for the tools that run without a window.
class TextLineList final : public LineList {
public:
    TextLineList() = default;
    explicit TextLineList(std::string_view text) { setWholeText(text); }

    int count() const override;
    std::string line(int k) const override;
    void add(std::string_view text) override;
    void clear() override { text_.clear(); }
    std::string wholeText() const override { return text_; }
    void setWholeText(std::string_view text) override;
    std::vector<std::string> lines() const override;

private:
    std::string text_;
};

} // namespace quill::templates
