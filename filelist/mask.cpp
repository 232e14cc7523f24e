/*
 * Cuts a mask into patterns and tests file names against them. Construction folds a pattern and
 * sorts it into a kind, so that matches can answer the common forms without the general wildcard
 * search. Folding covers ASCII letters only; other bytes must agree exactly.
 */
#include "filelist/mask.h"

namespace quill::filelist {
namespace {

inline char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Bytes that one "?" takes at name[i]: a whole UTF-8 sequence, or one byte
// that is not the start of one.
size_t charLength(std::string_view name, size_t i) {
    const auto b = static_cast<unsigned char>(name[i]);
    size_t len = b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
    // A sequence cut off by the end of the name counts as one byte, which keeps the caller's
    // position from passing the end.
    if (i + len > name.size()) return 1;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return 1;
    return len;
}

} // namespace

MaskPattern::MaskPattern(std::string_view pattern) {
    folded_.reserve(pattern.size());
    for (char c : pattern)
        folded_ += foldAscii(c);
    if (folded_.empty()) {
        kind_ = Kind::nothing;
    } else if (folded_ == "*" || folded_ == "*.*") {
        kind_ = Kind::everything;
    } else if (folded_[0] == '*' && folded_.find_first_of("*?", 1) == std::string::npos) {
        kind_ = Kind::suffix; // "*.jpg": the common case, a plain tail comparison
    } else {
        kind_ = Kind::general;
        // Lets "readme.*" match "readme": the full pattern fails for want of a dot, then matches
        // tries again with the last two bytes cut off.
        dotStarTail_ = folded_.size() >= 2 && folded_.compare(folded_.size() - 2, 2, ".*") == 0;
    }
}

bool MaskPattern::matches(std::string_view name) const {
    switch (kind_) {
    case Kind::nothing:
        return false;
    case Kind::everything:
        return true;
    case Kind::suffix: {
        const size_t n = folded_.size() - 1;
        // The star may stand for nothing, so for "*.jpg" n is 4 and the name ".jpg" still passes;
        // a shorter name would put the tail before its first byte.
        if (name.size() < n) return false;
        const char* tail = name.data() + name.size() - n;
        for (size_t i = 0; i < n; ++i)
            if (foldAscii(tail[i]) != folded_[i + 1]) return false;
        return true;
    }
    case Kind::general:
        break;
    }
    const std::string_view pattern(folded_);
    if (globMatches(pattern, name)) return true;
    return dotStarTail_ && globMatches(pattern.substr(0, pattern.size() - 2), name);
}

// Wildcard matching with a return to the last "*" on a mismatch: linear for
// patterns with one star, and never worse than pattern length times name length.
bool MaskPattern::globMatches(std::string_view pattern, std::string_view name) const {
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += charLength(name, n);
        } else if (p < pattern.size() && pattern[p] == foldAscii(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // The last star takes one more whole character and the rest of the pattern starts
            // over. With "i*1.tif" on "img11.tif", the first "1" fails at the following "1", so
            // the star grows to "mg1" and the second "1" fits.
            p = starP + 1;
            starN += charLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest; any other leftover, as in "a?" against "a", fails the
    // match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<std::string> splitMask(std::string_view mask) {
    std::vector<std::string> patterns;
    size_t start = 0;
    for (;;) {
        const size_t end = mask.find(';', start);
        patterns.emplace_back(
            mask.substr(start, end == std::string_view::npos ? mask.npos : end - start));
        // The piece after the last ";" is added even when empty, so an empty mask gives one empty
        // pattern, which matches nothing.
        if (end == std::string_view::npos) return patterns;
        start = end + 1;
    }
}

} // namespace quill::filelist
