// The slow, faulty folder the share tests run on (tests/support/fuse_mount.h): it
// shows its source as it is, waits as told, counts what it is asked, and fails
// the chosen operation before or after doing it.
#include <QElapsedTimer>
#include <QTest>

#include <cerrno>
#include <cstdio>

#include "tests/support/disk.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/test_support.h"

using quill::testing::entries;
using quill::testing::FuseMount;
using quill::testing::makeHardLink;
using quill::testing::readAll;
using quill::testing::removeEntry;
using quill::testing::writeFile;

// Checks the test mount from both of its sides: share.path() is the mounted view and
// share.source() the folder behind it. One test writes on one side and reads on the other, then
// checks the operation count and the delay. The other is driven by a table: each row makes the
// second of two like operations fail, and the source folder then shows whether it was carried out
// all the same.
class TestPassthrough : public QObject {
    Q_OBJECT

private slots:
    void mirrorsWaitsAndCounts();
    void faults_data();
    void faults();
};

void TestPassthrough::mirrorsWaitsAndCounts() {
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    QVERIFY(writeFile(share.source() + "/a.jpg", "page"));
    QCOMPARE(readAll(share.path() + "/a.jpg"), std::string("page"));
    QVERIFY(writeFile(share.path() + "/b.jpg", "made through it"));
    QCOMPARE(readAll(share.source() + "/b.jpg"), std::string("made through it"));

    // The count is compared as a difference, so whatever was asked of the mount earlier does not
    // matter.
    const unsigned long long links = share.count("link");
    QVERIFY(makeHardLink(share.path() + "/a.jpg", share.path() + "/c.jpg"));
    QCOMPARE(share.count("link"), links + 1);
    QCOMPARE(entries(share.source()),
             (std::vector<std::string>{"a.jpg=page", "b.jpg=made through it", "c.jpg=page"}));

    // Only a lower bound is checked: a slow machine may take longer than 60 ms, but a read that
    // waited cannot take less.
    share.setDelay(60);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(readAll(share.path() + "/b.jpg"), std::string("made through it"));
    QVERIFY2(timer.elapsed() >= 60, qPrintable(QString::number(timer.elapsed())));
    share.setDelay(0);
}

void TestPassthrough::faults_data() {
    QTest::addColumn<QString>("kind");
    // Carried as an int and cast back in faults(), so the enum needs no meta-type declaration.
    QTest::addColumn<int>("mode");
    // Entries are name=content in the order entries() gives them, since the lists are compared
    // element by element.
    QTest::addColumn<QStringList>("after");

    // The second of two operations fails: the first is done, the second is
    // done only when failing after.
    const QStringList untouched{"a.jpg=A", "b.jpg=B"};
    QTest::newRow("unlink before") << "unlink" << int(FuseMount::Before) << QStringList{"b.jpg=B"};
    QTest::newRow("unlink after") << "unlink" << int(FuseMount::After) << QStringList{};
    QTest::newRow("rename before")
        << "rename" << int(FuseMount::Before) << QStringList{"b.jpg=B", "x.jpg=A"};
    QTest::newRow("rename after") << "rename" << int(FuseMount::After)
                                  << QStringList{"x.jpg=A", "y.jpg=B"};
    QTest::newRow("link before") << "link" << int(FuseMount::Before)
                                 << QStringList{"a.jpg=A", "b.jpg=B", "x.jpg=A"};
    QTest::newRow("link after") << "link" << int(FuseMount::After)
                                << QStringList{"a.jpg=A", "b.jpg=B", "x.jpg=A", "y.jpg=B"};
    QTest::newRow("create before")
        << "create" << int(FuseMount::Before) << (untouched + QStringList{"x.jpg="});
    // y.jpg is there although its creation is answered with an error; nothing follows the equals
    // sign because the file is empty.
    QTest::newRow("create after") << "create" << int(FuseMount::After)
                                  << (untouched + QStringList{"x.jpg=", "y.jpg="});
}

void TestPassthrough::faults() {
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(QStringList, after);
    FuseMount share;
    QUILL_REQUIRE_MOUNT(share);
    QVERIFY(writeFile(share.source() + "/a.jpg", "A"));
    QVERIFY(writeFile(share.source() + "/b.jpg", "B"));
    // The setup files went straight into the source, so even for "create" they do not use up a
    // position: a.jpg's operation is the first, b.jpg's the second.
    share.fail(kind.toStdString(), 2, FuseMount::Mode(mode), ETIMEDOUT);

    const std::string m = share.path() + "/";
    // Both start at the value that fails the checks below, so a kind without a branch cannot pass.
    bool first = false, second = true;
    if (kind == "unlink") {
        first = removeEntry(m + "a.jpg");
        second = removeEntry(m + "b.jpg");
    } else if (kind == "rename") {
        first = std::rename((m + "a.jpg").c_str(), (m + "x.jpg").c_str()) == 0;
        second = std::rename((m + "b.jpg").c_str(), (m + "y.jpg").c_str()) == 0;
    } else if (kind == "link") {
        first = makeHardLink(m + "a.jpg", m + "x.jpg");
        second = makeHardLink(m + "b.jpg", m + "y.jpg");
    } else if (kind == "create") {
        first = writeFile(m + "x.jpg", "");
        second = writeFile(m + "y.jpg", "");
    }
    QVERIFY(first);
    // Holds in both modes: failing after does the work but still answers with the error.
    QVERIFY(!second);
    std::vector<std::string> expected;
    for (const QString& e : after)
        expected.push_back(e.toStdString());
    // Read from the source, past the mount, to see what was really done rather than what was
    // answered.
    QCOMPARE(entries(share.source()), expected);
    // The fault was the second only: the next one passes.
    share.clearFaults();
    QVERIFY(writeFile(m + "z.jpg", "Z"));
}

QTEST_GUILESS_MAIN(TestPassthrough)
#include "tst_passthrough.moc"
