// The small text helpers of the window's widgets: bytes as shown text and
// back, and the Russian plural after a count.
#include <QTest>

#include "app/widgets/display_text.h"
#include "app/widgets/russian_plural.h"
#include "platform/display_text.h"

using quill::app::AppendDisplayText;
using quill::app::BytesOfDisplay;
using quill::app::DisplayText;
using quill::app::RussianPlural;

// Checks the text helpers through data-driven slots: QTest runs each test once per row that its
// _data partner adds, and QFETCH reads the row's columns by name. One pair uses the platform
// decoder as the reference for the widgets' two conversions, then maps its result back to bytes;
// the other compares plural forms with a fixed table.
class TestTextHelpers : public QObject {
    Q_OBJECT
private slots:
    void displayText_data();
    void displayText();
    void russianPlural_data();
    void russianPlural();
};

// The short way for plain ASCII must give what the general mapping gives, and
// every text must map back to its bytes.
void TestTextHelpers::displayText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("ascii") << QByteArray("scan_001.jpg");
    QTest::addRow("line feed") << QByteArray("a\nb");
    QTest::addRow("carriage return") << QByteArray("a\rb");
    // The explicit length keeps the bytes after the NUL; without it the array would end at "a".
    QTest::addRow("nul") << QByteArray("a\0b", 3);
    QTest::addRow("delete") << QByteArray("a\x7f");
    QTest::addRow("cyrillic") << QByteArray("учета.jpg");
    QTest::addRow("stray byte") << QByteArray("a\xff.jpg");
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the b
    // would join \xa8.
    QTest::addRow("line separator") << QByteArray("a\xe2\x80\xa8"
                                                  "b");
    QTest::addRow("escape range") << QByteArray("\xef\x9c\x80");
    // U+1F4C4 lies above U+FFFF, so it takes two UTF-16 units.
    QTest::addRow("astral") << QByteArray("\xf0\x9f\x93\x84");
}

void TestTextHelpers::displayText() {
    QFETCH(QByteArray, bytes);
    const std::string_view b(bytes.constData(), size_t(bytes.size()));
    const QString general = QString::fromStdU16String(quill::platform::decodeForDisplay(b));
    QCOMPARE(DisplayText(b), general);
    // Starting non-empty shows that the call appends and does not overwrite.
    QString appended = QStringLiteral("x");
    AppendDisplayText(appended, b);
    QCOMPARE(appended, QStringLiteral("x") + general);
    QCOMPARE(QByteArray::fromStdString(BytesOfDisplay(general)), bytes);
}

void TestTextHelpers::russianPlural_data() {
    QTest::addColumn<qulonglong>("count");
    QTest::addColumn<QString>("form");
    const QString one = QStringLiteral("файл"), few = QStringLiteral("файла"),
                  many = QStringLiteral("файлов");
    // The last two digits decide before the last one: 21 and 101 take the form for one, but 11 and
    // 111 take the form for many.
    const std::pair<qulonglong, QString> rows[] = {
        {0, many},   {1, one},   {2, few},   {4, few},      {5, many},   {10, many},
        {11, many},  {12, many}, {14, many}, {15, many},    {20, many},  {21, one},
        {22, few},   {24, few},  {25, many}, {101, one},    {111, many}, {112, many},
        {114, many}, {121, one}, {122, few}, {1000001, one}};
    for (const auto& [count, form] : rows)
        QTest::addRow("%llu", count) << count << form;
}

void TestTextHelpers::russianPlural() {
    QFETCH(qulonglong, count);
    QFETCH(QString, form);
    QCOMPARE(RussianPlural(size_t(count), QStringLiteral("файл"), QStringLiteral("файла"),
                           QStringLiteral("файлов")),
             form);
}

QTEST_APPLESS_MAIN(TestTextHelpers)
#include "tst_text_helpers.moc"
