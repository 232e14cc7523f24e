// The small text helpers of the window's widgets: the Russian plural after a
// count.
#include <QTest>

#include "app/widgets/russian_plural.h"

using quill::app::RussianPlural;

class TestTextHelpers : public QObject {
    Q_OBJECT
private slots:
    void russianPlural_data();
    void russianPlural();
};

void TestTextHelpers::russianPlural_data() {
    QTest::addColumn<qulonglong>("count");
    QTest::addColumn<QString>("form");
    const QString one = QStringLiteral("файл"), few = QStringLiteral("файла"),
                  many = QStringLiteral("файлов");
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
