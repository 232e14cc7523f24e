// The page decoder without a window: the scale it reads a page at, the
// bilevel page summed into grey while its rows are read, the limits a
// hostile file meets, a decoding stopped part-way, and the loader's bound.
#include <QTest>

#include "app/page/decode/page_loader.h"
#include "tests/support/page_images.h"
#include "tests/support/test_support.h"

namespace page = quill::page;
using quill::testing::jpegBytes;
using quill::testing::testPage;
using quill::testing::tiffBytes;

namespace {

page::DecodedPage decode(const std::string& bytes, int box, const page::Limits& limits = {},
                         std::function<bool()> cancelled = {}) {
    page::MemorySource source(bytes.data(), bytes.size());
    page::DecodeRequest request;
    request.boxWidth = box;
    request.boxHeight = box;
    request.cancelled = std::move(cancelled);
    return page::decodePage(source, request, limits);
}

page::Failure failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const page::PageError& e) {
        return e.kind();
    }
    return page::Failure::Cancelled; // none: no test expects this one
}

} // namespace

class TestPageDecoder : public QObject {
    Q_OBJECT
private slots:
    void scales_data();
    void scales();
    void bilevelSummedToGrey();
    void limits_data();
    void limits();
    void stopsWhenNoLongerWanted();
    void loaderKeepsFewPages();
};

void TestPageDecoder::scales_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("width"); // of the picture made
    // A JPEG is reduced in its DCT by 1/2, 1/4 or 1/8 only, never below the box.
    const std::string jpeg = jpegBytes(testPage(800, 1200, 3));
    QTest::newRow("JPEG 1/8") << jpeg << 150 << 100;
    QTest::newRow("JPEG 1/4") << jpeg << 300 << 200;
    QTest::newRow("JPEG 1/4 for 1/5") << jpeg << 225 << 200;
    QTest::newRow("JPEG 1/2") << jpeg << 600 << 400;
    QTest::newRow("JPEG whole, just above 1/2") << jpeg << 700 << 800;
    QTest::newRow("JPEG whole") << jpeg << 1200 << 800;
    QTest::newRow("JPEG larger box") << jpeg << 5000 << 800;
    // A TIFF by any whole factor.
    const std::string g4 = tiffBytes({testPage(800, 1200, 1, true)}, COMPRESSION_CCITTFAX4);
    QTest::newRow("G4 1/5") << g4 << 240 << 160;
    QTest::newRow("G4 1/12") << g4 << 100 << 67;
    QTest::newRow("G4 whole") << g4 << 1200 << 800;
    const std::string lzw = tiffBytes({testPage(800, 1200, 3)}, COMPRESSION_LZW);
    QTest::newRow("LZW 1/3") << lzw << 400 << 267;
}

void TestPageDecoder::scales() {
    QFETCH(std::string, bytes);
    QFETCH(int, box);
    QFETCH(int, width);
    const page::DecodedPage p = decode(bytes, box);
    QCOMPARE(p.width, 800);
    QCOMPARE(p.height, 1200);
    QCOMPARE(p.picture.width, width);
    QCOMPARE(p.picture.pixels.size(), p.picture.stride() * size_t(p.picture.height));
}

void TestPageDecoder::bilevelSummedToGrey() {
    // Black left of x = 30 on a 64 × 64 page, read into cells of 4 × 4: the
    // cell over x 28 to 31 is half black.
    page::Picture stored;
    stored.width = stored.height = 64;
    stored.pixels.assign(64 * 64, 255);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 30; ++x)
            stored.pixels[size_t(y * 64 + x)] = 0;
    for (const int compression : {COMPRESSION_CCITTFAX4, COMPRESSION_CCITTFAX3}) {
        const page::DecodedPage p = decode(tiffBytes({stored}, uint16_t(compression)), 16);
        QCOMPARE(p.picture.width, 16);
        QCOMPARE(p.picture.channels, 1);
        for (int y = 0; y < 16; ++y) {
            const uint8_t* row = p.picture.pixels.data() + size_t(y) * 16;
            QCOMPARE(int(row[0]), 0);
            QCOMPARE(int(row[6]), 0);
            QCOMPARE(int(row[7]), 128);
            QCOMPARE(int(row[8]), 255);
            QCOMPARE(int(row[15]), 255);
        }
    }
}

void TestPageDecoder::limits_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<int>("failure");
    // A bilevel page of 40000 × 40000 pixels: a few KB that would take
    // seconds and 1.6 GB unchecked.
    page::Picture tall;
    tall.width = 40000;
    tall.height = 4;
    tall.pixels.assign(size_t(tall.width) * 4, 255);
    std::string bomb = tiffBytes({tall}, COMPRESSION_CCITTFAX4);
    // ImageLength, patched to 40000 in the (little-endian) directory.
    for (size_t i = 8; i + 12 <= bomb.size(); i += 2)
        if (uint8_t(bomb[i]) == 0x01 && uint8_t(bomb[i + 1]) == 0x01 &&
            (bomb[i + 2] == 3 || bomb[i + 2] == 4) && bomb[i + 3] == 0 && bomb[i + 4] == 1) {
            bomb[i + 8] = char(0x40), bomb[i + 9] = char(0x9C);
            break;
        }
    QTest::newRow("bomb") << bomb << int(page::Failure::TooLarge);
    QTest::newRow("progressive past the memory bound")
        << jpegBytes(testPage(2000, 2000, 3), 0, 85, true) << int(page::Failure::TooLarge);
    QTest::newRow("a TIFF header alone") << std::string("II*\0", 4) << int(page::Failure::CutShort);
}

void TestPageDecoder::limits() {
    QFETCH(std::string, bytes);
    QFETCH(int, failure);
    page::Limits limits;
    limits.maxWorkBytes = 8u << 20;
    // Refused before any row is decoded: no row ever asks whether to go on.
    int rows = 0;
    QCOMPARE(int(failureOf([&] { decode(bytes, 500, limits, [&] { return ++rows < 0; }); })),
             failure);
    QCOMPARE(rows, 0);
}

void TestPageDecoder::stopsWhenNoLongerWanted() {
    int asked = 0;
    const auto stop = [&] { return ++asked > 20; };
    for (const std::string& bytes :
         {jpegBytes(testPage(400, 600, 3)),
          tiffBytes({testPage(400, 600, 1, true)}, COMPRESSION_CCITTFAX4),
          jpegBytes(testPage(400, 600, 3), 0, 85, true)}) {
        asked = 0;
        QCOMPARE(int(failureOf([&] { decode(bytes, 0, {}, stop); })),
                 int(page::Failure::Cancelled));
        QCOMPARE(asked, 21);
    }
}

void TestPageDecoder::loaderKeepsFewPages() {
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(jpegBytes(testPage(400 + i, 600, 3)));
    std::mutex m;
    int done = 0;
    // Room for two pages of 400 × 600 RGB (720 KB each).
    page::PageLoader loader(
        [&](const page::Loaded&) {
            std::lock_guard g(m);
            ++done;
        },
        {}, 1600u << 10, 8);
    loader.open = [&](const std::string& name) -> std::unique_ptr<page::ByteSource> {
        const std::string& b = files[size_t(std::stoi(name))];
        return std::make_unique<page::MemorySource>(b.data(), b.size());
    };
    for (int i = 0; i < 6; ++i) {
        loader.want({{std::to_string(i), 0, 2000, 2000}});
        QTRY_VERIFY(loader.idle());
        QVERIFY(loader.keptBytes() <= 1600u << 10);
        QVERIFY(loader.cached({std::to_string(i), 0, 2000, 2000}));
    }
    // The newest are kept, the oldest dropped.
    QVERIFY(loader.cached({"5", 0, 2000, 2000}) && loader.cached({"4", 0, 2000, 2000}));
    QVERIFY(!loader.cached({"0", 0, 2000, 2000}));
    // A kept page serves a smaller box too, not a larger one.
    QVERIFY(loader.cached({"5", 0, 300, 300}));
    QVERIFY(!loader.cached({"5", 0, 4000, 4000}) || loader.cached({"5", 0, 600, 600})->scale >= 1);
    std::lock_guard g(m);
    QCOMPARE(done, 6);
}

QTEST_GUILESS_MAIN(TestPageDecoder)
#include "tst_page_decoder.moc"
