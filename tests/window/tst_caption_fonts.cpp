// CheckBox1's caption as the window draws it, whole: drawn once in the check
// box's own width and once with room to spare, no ink may fall beyond the
// box. tests/package/check_fonts.sh runs it with only the fonts the package
// brings (and names the family they must give in QUILL_EXPECT_FAMILY).
#include <QCheckBox>
#include <QFontInfo>
#include <QImage>

#include "tests/support/window_fixture.h"

using quill::testing::WindowFixture;

namespace {

// The rightmost column of `image` holding a pixel unlike the background
// (its top-right pixel); -1 if none does.
int rightmostInk(const QImage& image) {
    const QRgb background = image.pixel(image.width() - 1, 0);
    for (int x = image.width() - 1; x >= 0; --x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != background) return x;
    return -1;
}

} // namespace

class TestCaptionFonts : public QObject {
    Q_OBJECT
private slots:
    void checkBoxCaptionWhole();
};

void TestCaptionFonts::checkBoxCaptionWhole() {
    WindowFixture fx;
    QVERIFY(fx.ready());
    QCheckBox* box = fx.form().CheckBox1;
    const QString family = QFontInfo(box->font()).family();
    if (const QString expected = qEnvironmentVariable("QUILL_EXPECT_FAMILY"); !expected.isEmpty())
        QCOMPARE(family, expected);

    const QSize fixed = box->size();
    const int spare = 200;
    QImage wide(fixed.width() + spare, fixed.height(), QImage::Format_RGB32);
    box->resize(fixed.width() + spare, fixed.height());
    box->render(&wide);
    box->resize(fixed);
    const int ink = rightmostInk(wide);
    QVERIFY2(ink > fixed.width() / 2, "the caption was not drawn");
    QVERIFY2(ink < fixed.width(),
             qPrintable(QStringLiteral("\"%1\" in %2 needs %3 px, the box is %4")
                            .arg(box->text(), family)
                            .arg(ink + 1)
                            .arg(fixed.width())));
}

QUILL_WINDOW_TEST_MAIN(TestCaptionFonts)
#include "tst_caption_fonts.moc"
