/*
 * Converts between bytes and widget text through the platform mapping, with a direct copy in each
 * direction for plain ASCII, which has to give what the mapping would.
 */
#include "app/widgets/display_text.h"

#include "platform/display_text.h"

namespace quill::app {
namespace {

// Bytes 1 to 127 other than CR and LF show as the same characters.
bool showsAsItself(std::string_view bytes) {
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xC3 is negative and would slip past the test
        // against 0x80 without this cast.
        const auto b = static_cast<unsigned char>(c);
        if (b == 0 || b >= 0x80 || b == '\n' || b == '\r') return false;
    }
    return true;
}

} // namespace

QString DisplayText(std::string_view bytes) {
    return QString::fromStdU16String(platform::decodeForDisplay(bytes));
}

void AppendDisplayText(QString& out, std::string_view bytes) {
    if (showsAsItself(bytes))
        out += QLatin1StringView(bytes.data(), static_cast<qsizetype>(bytes.size()));
    else
        out += DisplayText(bytes);
}

// Characters below 128 stand for their own bytes.
std::string BytesOfDisplay(QStringView text) {
    std::string bytes(static_cast<size_t>(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // One such character drops the bytes gathered so far: "aé" stores 'a', meets 0xE9 and is
        // encoded again from its start.
        if (c >= 0x80)
            return platform::encodeFromDisplay(std::u16string_view(
                reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
        bytes[static_cast<size_t>(i)] = static_cast<char>(c);
    }
    return bytes;
}

} // namespace quill::app
