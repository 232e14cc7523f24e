/*
 * Turns bytes into UTF-16 for a widget and back again without losing a byte. Decoding walks the
 * bytes one sequence at a time: a valid character passes through, while a broken byte or a
 * character on the escape list becomes one private-use unit per byte. Encoding turns those units
 * back into raw bytes and writes the rest as UTF-8. The round trip holds because a real character
 * from the escape range is itself escaped.
 */
#include "platform/display_text.h"

namespace quill::platform {
namespace {

// Expects a code point that is no surrogate; encodeFromDisplay replaces lone ones first. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

bool escapedOnDisplay(char32_t c) {
    if (c == 0 || c == '\n' || c == '\r') return true;
    // Without this a name that really holds U+F741 (EF 9D 81) would come back as the single byte
    // 41. Escaped, it shows as F7EF F79D F781 and returns as its three bytes.
    if (c >= escapeBase && c <= escapeBase + 0xFF) return true;
    // U+FDD0 to U+FDEF hold the text document's frame markers (U+FDD0 and
    // U+FDD1 end a block like a line break); the whole range of
    // noncharacters is escaped so that no later use of one can split a line.
    if (c >= 0xFDD0 && c <= 0xFDEF) return true;
    return c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFC;
}

size_t utf8Sequence(std::string_view s, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum for each length rejects overlong forms: C0 AF yields 2F, below 80, and would be
    // written back as one byte instead of two. After a return of 0, cp may hold a partial value
    // and must not be used.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::u16string decodeForDisplay(std::string_view bytes) {
    std::u16string out;
    // Enough for the whole result: an escape takes one unit per byte, and a four-byte sequence
    // makes two units.
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const size_t len = utf8Sequence(bytes, i, cp);
        if (len == 0 || escapedOnDisplay(cp)) {
            // Only the first byte of a broken sequence is escaped and decoding resumes at the
            // next, so E2 41 shows as U+F7E2 followed by a plain A.
            const size_t n = len == 0 ? 1 : len;
            for (size_t k = 0; k < n; ++k)
                out += static_cast<char16_t>(escapeBase + static_cast<unsigned char>(bytes[i + k]));
            i += n;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits the code point into a surrogate pair: U+1F600 leaves F600, whose upper bits
            // give D83D and lower ten bits DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

std::string encodeFromDisplay(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= escapeBase && c <= escapeBase + 0xFF) {
            out += static_cast<char>(c - escapeBase);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // The low surrogate was consumed with the high one, so it is skipped here; otherwise
            // it would be written again as U+FFFD.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            appendUtf8(out, 0xFFFD); // a lone surrogate typed or pasted in
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

} // namespace quill::platform
