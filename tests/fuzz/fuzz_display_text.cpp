// The display mapping of names and template lines: any bytes survive
// decodeForDisplay then encodeFromDisplay, and the shown text holds nothing a
// text widget would change. The same input read as UTF-16 exercises
// encodeFromDisplay on whatever a user could type or paste.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/display_text.h"
#include "tests/fuzz/fuzz_check.h"

using quill::platform::decodeForDisplay;
using quill::platform::encodeFromDisplay;
using quill::platform::escapeBase;

namespace {

bool isHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
bool isEscape(char16_t c) {
    return c >= escapeBase && c <= escapeBase + 0xFF;
}

// Characters the mapping always shows escaped, so that they never reach a
// widget as themselves.
bool isEscapedChar(char16_t c) {
    return c == 0 || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
           c == 0xFFFC || (c >= 0xFDD0 && c <= 0xFDEF);
}

// The text with every lone surrogate replaced by U+FFFD; sets `plain` when
// what is left holds neither an escape character nor a character that is
// always escaped, so that it shows again exactly as it was.
std::u16string withoutLoneSurrogates(std::u16string_view s, bool& plain) {
    std::u16string out;
    plain = true;
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (isHigh(c) && i + 1 < s.size() && isLow(s[i + 1])) {
            out += c;
            out += s[++i];
        } else if (isHigh(c) || isLow(c)) {
            out += char16_t(0xFFFD);
        } else {
            if (isEscape(c) || isEscapedChar(c)) plain = false;
            out += c;
        }
    }
    return out;
}

void checkBytes(std::string_view bytes) {
    const std::u16string shown = decodeForDisplay(bytes);
    FUZZ_CHECK(encodeFromDisplay(shown) == bytes);
    bool ascii = true;
    for (size_t i = 0; i < shown.size(); ++i) {
        const char16_t c = shown[i];
        FUZZ_CHECK(!isEscapedChar(c));
        // Well-formed UTF-16: surrogates come in pairs.
        if (isHigh(c)) {
            FUZZ_CHECK(i + 1 < shown.size() && isLow(shown[i + 1]));
            ++i;
        } else {
            FUZZ_CHECK(!isLow(c));
        }
    }
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u >= 0x80 || isEscapedChar(u)) ascii = false;
    }
    // Plain ASCII shows as itself, one character per byte.
    if (ascii) FUZZ_CHECK(shown == std::u16string(bytes.begin(), bytes.end()));
}

void checkText(std::u16string_view text) {
    const std::string bytes = encodeFromDisplay(text);
    checkBytes(bytes);
    bool plain = false;
    const std::u16string expected = withoutLoneSurrogates(text, plain);
    if (plain) FUZZ_CHECK(decodeForDisplay(bytes) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkBytes(std::string_view(reinterpret_cast<const char*>(data), size));

    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    checkText(text);
    return 0;
}
