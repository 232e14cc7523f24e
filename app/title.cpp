#include "app/title.h"

#include <QList>
#include <QString>

#include "platform/display_text.h"

// The icon lives in the static library's resource, whose object file nothing
// else refers to: without this call the linker may leave it out (Qt 6.8 does).
// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initIconResource() {
    Q_INIT_RESOURCE(quill);
}

namespace quill::app {
namespace {
std::string g_title;
} // namespace

std::string ApplicationTitle(std::string_view path) {
    if (const auto slash = path.find_last_of('/'); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    if (const auto dot = path.find('.'); dot != std::string_view::npos) path = path.substr(0, dot);
    // A character is a UTF-8 sequence or, where the bytes are not UTF-8, one
    // byte, which stays as it is (it shows through the lossless mapping).
    std::string title;
    size_t characters = 0;
    for (size_t i = 0; i < path.size() && characters < titleLimit;) {
        char32_t cp = 0;
        const size_t len = platform::utf8Sequence(path, i, cp);
        if (len == 0 || characters == 0) {
            const size_t n = len == 0 ? 1 : len;
            title.append(path.substr(i, n));
            ++characters;
            i += n;
            continue;
        }
        // Unicode case mapping; a letter may lower to more than one character.
        const QString lower = QString::fromUcs4(&cp, 1).toLower();
        for (const char32_t c : lower.toUcs4()) {
            if (characters == titleLimit) break;
            title += QString::fromUcs4(&c, 1).toStdString();
            ++characters;
        }
        i += len;
    }
    return title;
}

void FixTitle(std::string_view programPath) {
    g_title = ApplicationTitle(programPath);
}

std::string Title() {
    return g_title;
}

QIcon Icon() {
    static const bool registered = (initIconResource(), true);
    (void)registered;
    return QIcon(QStringLiteral(":/quill-renamer.png"));
}

} // namespace quill::app
