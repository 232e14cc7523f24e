// The OS layer where the system cannot give what is asked: a current
// directory that was removed, a locale that is not there; and the private
// glibc item the sort relies on to leave the collation transform out.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/sort_locale.h"
#include "tests/support/test_support.h"

using quill::platform::currentDirectory;
using quill::platform::fullPathName;
using quill::platform::SortLocale;

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void currentDirectoryRemoved();
    void ordersByCodePoint_data();
    void ordersByCodePoint();
};

void TestPlatform::currentDirectoryRemoved() {
    const quill::testing::FolderBack back(QDir::currentPath());
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    const std::string cwd = QFile::encodeName(QDir(dir.path()).canonicalPath()).toStdString();
    QCOMPARE(currentDirectory(), cwd);
    QCOMPARE(fullPathName("memo2.txt"), cwd + "/memo2.txt");
    QVERIFY(dir.remove());
    // Still the current directory, though the system cannot name it.
    QCOMPARE(currentDirectory(), std::string("."));
    QCOMPARE(fullPathName("memo2.txt"), std::string("memo2.txt"));
}

void TestPlatform::ordersByCodePoint_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<bool>("byCodePoint");
    QTest::newRow("C") << QByteArray("C") << true;
    QTest::newRow("POSIX") << QByteArray("POSIX") << true;
    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8") << true;
    QTest::newRow("en_US.UTF-8") << QByteArray("en_US.UTF-8") << false;
    QTest::newRow("ru_RU.UTF-8") << QByteArray("ru_RU.UTF-8") << false;
}

void TestPlatform::ordersByCodePoint() {
    QFETCH(QByteArray, locale);
    QFETCH(bool, byCodePoint);
    const auto sortLocale = SortLocale::named(locale.constData());
    if (!sortLocale) {
        // As in the file list's sort order test: CI compiles the locales.
        if (qgetenv("CI") == "true") QFAIL("locale not installed, nor compiled into LOCPATH");
        QSKIP("locale not installed");
    }
    QCOMPARE(sortLocale->ordersByCodePoint(), byCodePoint);
    QVERIFY(!SortLocale::named("xx_NOWHERE.UTF-8"));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
