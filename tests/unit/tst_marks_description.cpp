// What a screen reader hears of the preview's marks, from what they show:
// the words alone, without a window.
#include <QTest>

#include "app/preview/marks_text.h"

using quill::app::MarksSummary;
using quill::naming::FolderRules;
using quill::naming::NameLength;
using quill::naming::Refusal;
using quill::naming::RefusedPair;
using Shown = MarksSummary::Shown;

// Checks the exact Russian text that describeMarks makes of a MarksSummary. The data slot builds
// one summary per row and pairs it with the expected sentence; Qt Test runs that slot first, then
// calls the test slot once for each row. The metatype declaration lets a summary travel through
// the table as a column value.
Q_DECLARE_METATYPE(MarksSummary)

namespace {

// The refused count is passed apart from the named list, so a row can claim more refusals than it
// spells out.
MarksSummary summary(Shown shown, std::vector<RefusedPair> named = {}, int refused = 0,
                     int missing = 0, FolderRules rules = {}) {
    MarksSummary marks;
    marks.shown = shown;
    marks.named = std::move(named);
    marks.refused = refused;
    marks.filesWithoutLine = missing;
    marks.rules = rules;
    return marks;
}

} // namespace

class TestMarksDescription : public QObject {
    Q_OBJECT
private slots:
    void describeMarks_data();
    void describeMarks();
};

void TestMarksDescription::describeMarks_data() {
    QTest::addColumn<MarksSummary>("marks");
    QTest::addColumn<QString>("description");

    const QString refused = QStringLiteral("Переименование отклонит строки: ");
    QTest::newRow("nothing shown") << summary(Shown::nothing) << QString();
    // The full stop is expected on top of outOfDateText(), whereas checkingText() below must come
    // back unchanged.
    QTest::newRow("out of date") << summary(Shown::outOfDate)
                                 << quill::app::outOfDateText() + QLatin1Char('.');
    QTest::newRow("checking") << summary(Shown::checking) << quill::app::checkingText();
    QTest::newRow("nothing marked") << summary(Shown::marks) << QString();

    // Only the unit of length differs from the default rules, which give the wording in bytes.
    FolderRules fat;
    fat.length = NameLength::utf16Units;
    // Lines are stored from 0 and spoken from 1, so index 2 reads as "строка 3". The code 3
    // supplies the message in brackets.
    QTest::newRow("a long name, in bytes")
        << summary(Shown::marks, {{2, 3, Refusal::nameTooLong}}, 1)
        << refused + QStringLiteral("строка 3 — имя длиннее 255 байт (Invalid filename).");
    QTest::newRow("a long name, in characters")
        << summary(Shown::marks, {{0, 3, Refusal::nameTooLong}}, 1, 0, fat)
        << refused + QStringLiteral("строка 1 — имя длиннее 255 знаков (Invalid filename).");
    QTest::newRow("two reasons")
        << summary(Shown::marks, {{0, 183, Refusal::nameInFolder}, {4, 2, Refusal::fileGone}}, 2)
        << refused + QStringLiteral("строка 1 — имя занято файлом папки (I/O error 183); "
                                    "строка 5 — файла уже нет (File not found).");

    // 25 refusals, of which the loop names linesDescribed; the closing "ещё 5" therefore holds
    // only while that constant is 20.
    MarksSummary many = summary(Shown::marks, {}, 25);
    QString manyText = refused;
    // The separator goes before each line but the first: k = 0 adds "строка 1", k = 1 adds ";
    // строка 2".
    for (int k = 0; k < quill::app::linesDescribed; ++k) {
        many.named.push_back({k, 183, Refusal::nameRenamedTo});
        manyText +=
            QStringLiteral("%1строка %2 — это имя получит файл строкой выше (I/O error 183)")
                .arg(k ? QStringLiteral("; ") : QString())
                .arg(k + 1);
    }
    QTest::newRow("more than are named") << many << manyText + QStringLiteral("; и ещё 5.");

    QTest::newRow("files without a line")
        << summary(Shown::marks, {}, 0, 2) << QStringLiteral("Файлов без строки: 2.");
    // The refusals end with their own full stop, and the count of files without a line follows
    // after a space.
    QTest::newRow("both") << summary(Shown::marks, {{1, 5, Refusal::accessDenied}}, 1, 1)
                          << refused + QStringLiteral(
                                           "строка 2 — в папку нельзя писать (File access denied). "
                                           "Файлов без строки: 1.");
}

void TestMarksDescription::describeMarks() {
    QFETCH(MarksSummary, marks);
    QFETCH(QString, description);
    QCOMPARE(quill::app::describeMarks(marks), description);
}

QTEST_APPLESS_MAIN(TestMarksDescription)
#include "tst_marks_description.moc"
