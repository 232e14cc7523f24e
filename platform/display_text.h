#pragma once
// Lossless mapping between the bytes of a name or template line and the text a
// widget shows. Valid UTF-8 shows as itself; every byte that is not part of
// valid UTF-8 (and every character a text widget would not keep as it is, such
// as line and paragraph separators or the text document's frame markers) shows
// as one private-use character U+F700 + byte per byte, which maps back to
// exactly that byte. Text without those characters shows as itself.
#include <string>
#include <string_view>

namespace quill::platform {

std::u16string decodeForDisplay(std::string_view bytes);
std::string encodeFromDisplay(std::u16string_view text);

constexpr char16_t escapeBase = 0xF700;

// Whether a valid code point shows as the escapes of its bytes rather than as
// itself: a text widget would change it, drop it or take it for a line break.
bool escapedOnDisplay(char32_t c);

// The length of the valid UTF-8 sequence that starts at bytes[i] (0 when none
// does: a stray byte, an overlong form, a surrogate) and its code point.
size_t utf8Sequence(std::string_view bytes, size_t i, char32_t& cp);

} // namespace quill::platform
