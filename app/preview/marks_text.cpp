/*
 * Puts the state of the preview marks into Russian sentences. describeMarks chooses by the state
 * shown: a fixed text for an outdated preview or a running check, otherwise the refused lines,
 * each worded by describeRefusal, and then the number of files without a line. The functions keep
 * no state; what they say depends on their arguments alone.
 */
#include "app/preview/marks_text.h"

#include <QStringList>

#include "platform/errors.h"

namespace quill::app {
namespace {

QString describeRefusal(const naming::RefusedPair& r, const naming::FolderRules& rules) {
    QString why;
    switch (r.reason) {
    case naming::Refusal::invalidName:
        why = QStringLiteral("недопустимое имя");
        break;
    case naming::Refusal::nameTooLong:
        // nameMax counts bytes in some folders and characters in others, so the unit named must
        // follow the rules.
        why = rules.length == naming::NameLength::bytes
                  ? QStringLiteral("имя длиннее %1 байт").arg(rules.nameMax)
                  : QStringLiteral("имя длиннее %1 знаков").arg(rules.nameMax);
        break;
    case naming::Refusal::invalidCharacter:
        why = QStringLiteral("знак, которого не примет файловая система папки");
        break;
    case naming::Refusal::accessDenied:
        why = QStringLiteral("в папку нельзя писать");
        break;
    case naming::Refusal::fileGone:
        why = QStringLiteral("файла уже нет");
        break;
    case naming::Refusal::nameInFolder:
        why = QStringLiteral("имя занято файлом папки");
        break;
    case naming::Refusal::nameHeld:
        why = QStringLiteral("имя ещё у файла списка");
        break;
    case naming::Refusal::nameRenamedTo:
        why = QStringLiteral("это имя получит файл строкой выше");
        break;
    case naming::Refusal::none:
        break;
    }
    // The index counts from 0 and the user from 1: index 4 reads "строка 5". The reason and the
    // message go in with one arg call, so a "%1" inside either is not taken for a place marker.
    return QStringLiteral("строка %1 — %2 (%3)")
        .arg(r.index + 1)
        .arg(why, QString::fromStdString(ioErrorMessage(r.code)));
}

} // namespace

QString outOfDateText() {
    return QStringLiteral("Эти имена составлены для других файлов: нажмите «Посмотреть»");
}

QString checkingText() {
    return QStringLiteral("Проверка имён в папке…");
}

QString undoHintText(bool journaled) {
    return journaled ? QStringLiteral("Ctrl+Z в списке файлов отменит переименование")
                     : QStringLiteral("Ctrl+Z в списке файлов отменит переименование, "
                                      "но только пока окно открыто");
}

QString describeMarks(const MarksSummary& marks) {
    switch (marks.shown) {
    case MarksSummary::Shown::nothing:
        return {};
    case MarksSummary::Shown::outOfDate:
        // The strip shows this sentence without a full stop; the checking text already ends in an
        // ellipsis.
        return outOfDateText() + QLatin1Char('.');
    case MarksSummary::Shown::checking:
        return checkingText();
    case MarksSummary::Shown::marks:
        break;
    }
    QString text;
    if (marks.refused) {
        QStringList named;
        for (const naming::RefusedPair& r : marks.named)
            named << describeRefusal(r, marks.rules);
        text =
            QStringLiteral("Переименование отклонит строки: ") + named.join(QStringLiteral("; "));
        // refused counts all refused lines, while named stops at linesDescribed: 25 refused with
        // 20 named ends in "и ещё 5".
        if (marks.refused > int(marks.named.size()))
            text += QStringLiteral("; и ещё %1").arg(marks.refused - int(marks.named.size()));
        text += QLatin1Char('.');
    }
    if (marks.filesWithoutLine) {
        // The space only parts the two sentences; with neither of them the description stays
        // empty.
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += QStringLiteral("Файлов без строки: %1.").arg(marks.filesWithoutLine);
    }
    return text;
}

} // namespace quill::app
