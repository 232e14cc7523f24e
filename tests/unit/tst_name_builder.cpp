/*
 * Checks how a new name is built from the numbers in a file name, the template fields and the word
 * chosen by the find and put lists. The worked examples go through BuildNewName with the default
 * fields, while the find and put table calls findPutWord alone. The last two tests change the
 * fields and run a whole list through BuildPreview. File names are raw bytes in std::string, so
 * some rows hold bytes that are not valid UTF-8.
 */
#include <QTest>

#include "naming/name_builder.h"
#include "tests/support/test_support.h"

using quill::naming::BuildNewName;
using quill::naming::BuildPreview;
using quill::naming::NameInputs;

namespace {

// The fields and the find and put option keep their defaults, so the expected names in the tables
// depend on those too: a "k" in front, "0" before the first number, "_" between the numbers and
// ".jpg" at the end.
NameInputs openingInputs() {
    NameInputs in;
    in.findList = {"ucheta", "zaveritel"};
    in.putList = {"list_ucheta", "list_zaveritel"};
    return in;
}

} // namespace

class TestNameBuilder : public QObject {
    Q_OBJECT
private slots:
    void workedExamples_data();
    void workedExamples();
    void findPut_data();
    void findPut();
    void templateFields();
    void preview();
};

void TestNameBuilder::workedExamples_data() {
    QTest::addColumn<std::string>("fileName");
    QTest::addColumn<std::string>("edit1");
    QTest::addColumn<std::string>("edit2");
    QTest::addColumn<std::string>("newName");
    // fileName, first-number text, second-number text, new name
    const char* rows[][4] = {
        {"a_12_b_3.jpg", "012", "3", "k012_3.jpg"},
        {"ucheta_045_7.jpg", "045", "7", "k045_7list_ucheta.jpg"},
        {"zaveritel ucheta 5.tif", "05", "", "k05_list_zaveritel.jpg"},
        {"photo.jpg", "0", "", "k0_.jpg"},
        {"img_0_8.jpg", "0", "8", "k0_8.jpg"},
        {"17-05-20 001.jpg", "017", "5", "k017_5.jpg"},
        {"clip_5.mp4", "05", "4", "k05_4.jpg"},
        {"Ucheta_1_2.jpg", "01", "2", "k01_2.jpg"},
        // edge cases
        {"img_000_8.jpg", "0", "8", "k0_8.jpg"},
        {"a_0012_3.jpg", "012", "3", "k012_3.jpg"},
        {"scan_1_2.tif", "01", "2", "k01_2.jpg"},
        {"n_2147483647_1.jpg", "02147483647", "1", "k02147483647_1.jpg"},
        {"n_2147483648_1.jpg", "0", "", "k0_.jpg"},
        {"a_999999999999_3_4.jpg", "0", "", "k0_.jpg"},
        {"a_7_999999999999.jpg", "07", "", "k07_.jpg"},
        {"a_000000000000000000005_6.jpg", "05", "6", "k05_6.jpg"},
        {"1_2_3_4_5_6_7_99999999999.jpg", "01", "2", "k01_2.jpg"},
        {"\xd1\x81\xd0\xba\xd0\xb0\xd0\xbd 3 \xff 4.jpg", "03", "4", "k03_4.jpg"},
        {"\xb3\xb9_5\xbd\xbe"
         "6.jpg",
         "05", "6", "k05_6.jpg"},
        {"12:34?56.jpg", "012", "34", "k012_34.jpg"},
        {"", "0", "", "k0_.jpg"},
    };
    // An empty file name would leave its row without a tag. The explicit std::string matters
    // because QTest stores a streamed const char* as a QString, which would not match the column
    // type.
    for (const auto& r : rows)
        QTest::newRow(r[0][0] ? r[0] : "(empty)")
            << std::string(r[0]) << std::string(r[1]) << std::string(r[2]) << std::string(r[3]);
}

void TestNameBuilder::workedExamples() {
    QFETCH(std::string, fileName);
    QFETCH(std::string, edit1);
    QFETCH(std::string, edit2);
    QFETCH(std::string, newName);
    // The two number texts are compared before the name, so a failing row shows whether the
    // parsing or the assembly went astray.
    const auto n = BuildNewName(fileName, openingInputs());
    QCOMPARE(n.firstNumber, edit1);
    QCOMPARE(n.secondNumber, edit2);
    QCOMPARE(n.name, newName);
}

void TestNameBuilder::findPut_data() {
    QTest::addColumn<QStringList>("find");
    QTest::addColumn<QStringList>("put");
    QTest::addColumn<bool>("option");
    QTest::addColumn<std::string>("fileName");
    QTest::addColumn<std::string>("putWord");
    const QStringList f{"ucheta", "zaveritel"};
    const QStringList p{"list_ucheta", "list_zaveritel"};
    // Last means last in the find list, not in the file name: "zaveritel" stands first in this
    // name but second in the list, and its word is the one put.
    QTest::newRow("last match wins")
        << f << p << true << std::string("zaveritel ucheta 5.tif") << std::string("list_zaveritel");
    QTest::newRow("case matters") << f << p << true << std::string("Ucheta_1.jpg") << std::string();
    QTest::newRow("option off") << f << p << false << std::string("ucheta_1.jpg") << std::string();
    QTest::newRow("missing put line") << f << QStringList{"list_ucheta"} << true
                                      << std::string("zaveritel_1.jpg") << std::string();
    // "ucheta" matches and has a put line, but the later match "zaveritel" has none, and the
    // result is empty rather than the earlier word.
    QTest::newRow("missing put line after a match")
        << f << QStringList{"list_ucheta"} << true << std::string("ucheta zaveritel.jpg")
        << std::string();
    // An empty string is found in every name, so without an exception for it this row would yield
    // "E".
    QTest::newRow("empty find line never matches") << QStringList{"", "x"} << QStringList{"E", "X"}
                                                   << true << std::string("a.jpg") << std::string();
    QTest::newRow("digits match unfiltered name")
        << QStringList{"12"} << QStringList{"_twelve"} << true << std::string("a_12_b_3.jpg")
        << std::string("_twelve");
    QTest::newRow("extension matches") << QStringList{"jpg"} << QStringList{"J"} << true
                                       << std::string("a.jpg") << std::string("J");
    QTest::newRow("spaces count") << QStringList{"a b"} << QStringList{"S"} << true
                                  << std::string("ab.jpg") << std::string();
    // The find line passes through QString and comes back from toStdString() as the same two UTF-8
    // bytes that the file name holds.
    QTest::newRow("bytes above 127")
        << QStringList{QString::fromUtf8("\xd1\x83")} << QStringList{"U"} << true
        << std::string("x\xd1\x83.jpg") << std::string("U");
}

void TestNameBuilder::findPut() {
    QFETCH(QStringList, find);
    QFETCH(QStringList, put);
    QFETCH(bool, option);
    QFETCH(std::string, fileName);
    QFETCH(std::string, putWord);
    NameInputs in;
    for (const auto& s : find)
        in.findList.push_back(s.toStdString());
    for (const auto& s : put)
        in.putList.push_back(s.toStdString());
    in.findAndPut = option;
    QCOMPARE(quill::naming::findPutWord(fileName, in), putWord);
}

void TestNameBuilder::templateFields() {
    NameInputs in = openingInputs();
    // "photo.jpg" has no number and contains no find word, so with blank fields nothing is left to
    // build a name from.
    in.fields = {"", "", "", "", ""};
    QCOMPARE(BuildNewName("photo.jpg", in).name, std::string()); // every part empty
    // In order: prefix of the first number, prefix of the second, opening text, separator, ending.
    // For "a_5_3.jpg" that makes "doc-" + "05" + "-" + "03" + ".tif".
    in.fields = {"0", "0", "doc-", "-", ".tif"};
    // The second-number prefix goes only in front of a second number that exists.
    QCOMPARE(BuildNewName("a_5_3.jpg", in).name, std::string("doc-05-03.tif"));
    QCOMPARE(BuildNewName("a_5_3.jpg", in).secondNumber, std::string("03"));
    // The separator stays even when no second number follows it.
    QCOMPARE(BuildNewName("a_5.jpg", in).name, std::string("doc-05-.tif"));
    QCOMPARE(BuildNewName("a_5.jpg", in).secondNumber, std::string());
}

void TestNameBuilder::preview() {
    const auto empty = BuildPreview({}, openingInputs());
    QVERIFY(empty.lines.empty());
    QVERIFY(!empty.last.has_value());

    // Equal file names give equal lines: the preview keeps one line per file, in order, and does
    // not make the names unique.
    const auto p = BuildPreview({"a_12_b_3.jpg", "a_12_b_3.jpg", "photo.jpg"}, openingInputs());
    QCOMPARE(p.lines, (std::vector<std::string>{"k012_3.jpg", "k012_3.jpg", "k0_.jpg"}));
    QVERIFY(p.last.has_value());
    // These are the parts of "photo.jpg", the final file; the earlier ones would have given "012"
    // and "3".
    QCOMPARE(p.last->firstNumber, std::string("0"));
    QCOMPARE(p.last->secondNumber, std::string());
}

QTEST_APPLESS_MAIN(TestNameBuilder)
#include "tst_name_builder.moc"
