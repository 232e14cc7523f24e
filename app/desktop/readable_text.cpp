#include "app/desktop/readable_text.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>
#include <vector>

namespace quill::app {
namespace {

// Undoes the sRGB curve, so that the result is proportional to light: 128 gives about 0.216, not
// 0.5.
double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QColor c) {
    const QColor rgb = c.toRgb();
    // The weights add up to 1, so black gives 0, white 1 and pure red 0.2126.
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) +
           0.0722 * channel(rgb.blue());
}

// The roles a style may draw a caption with.
constexpr QPalette::ColorRole textRoles[] = {QPalette::WindowText, QPalette::ButtonText,
                                             QPalette::Text};

// Chooses a widget's colours again whenever the desktop's palette (which
// reaches a child as a change of its own) or style changes.
class FollowsTheme : public QObject {
public:
    explicit FollowsTheme(QWidget& widget) : QObject(&widget), widget_(widget) {}

protected:
    // Sets the colours; called once by the subclass, then at every change.
    virtual void choose() = 0;

    // The subclass calls this at the end of its own constructor: choose() is pure virtual here and
    // reads the subclass's fields. The filter goes in after the first choice, so that choice is
    // not seen as a change.
    void follow() {
        apply();
        widget_.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // choose() sets the palette, which sends the widget a PaletteChange before setPalette
        // returns. Without applying_ each choice would start another without end.
        if (watched == &widget_ && !applying_ &&
            (event->type() == QEvent::PaletteChange ||
             event->type() == QEvent::ApplicationPaletteChange ||
             event->type() == QEvent::StyleChange))
            apply();
        return false;
    }

    QWidget& widget_;

private:
    void apply() {
        applying_ = true;
        choose();
        applying_ = false;
    }

    bool applying_ = false;
};

// A fixed colour, or the colour of a role of the desktop's palette.
struct Background {
    QColor fixed;
    QPalette::ColorRole role = QPalette::NoRole;

    QColor in(const QPalette& theme, QPalette::ColorGroup group) const {
        return role == QPalette::NoRole ? fixed : theme.color(group, role);
    }
};

class ReadableText : public FollowsTheme {
public:
    ReadableText(QWidget& widget, Background background, double minimum)
        : FollowsTheme(widget), background_(background), minimum_(minimum) {
        widget.setBackgroundRole(QPalette::Window);
        widget.setAutoFillBackground(true);
        follow();
    }

private:
    void choose() override {
        const QPalette theme = QApplication::palette(&widget_);
        QPalette p = widget_.palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor background = background_.in(theme, group);
            p.setColor(group, QPalette::Window, background);
            for (const auto role : textRoles)
                p.setColor(group, role, ReadableOn(background, theme.color(group, role), minimum_));
        }
        widget_.setPalette(p);
    }

    Background background_;
    double minimum_;
};

// The colours of the button's face down its middle, as its style draws the
// face at rest, inside the frame.
std::vector<QColor> faceColours(QPushButton& button) {
    QStyleOptionButton opt;
    opt.initFrom(&button);
    opt.rect = button.rect();
    // Hover, press and focus are taken out so that the choice does not depend on what the user is
    // doing when the theme changes.
    opt.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_HasFocus);
    opt.state |= QStyle::State_Raised;
    QImage face(button.size(), QImage::Format_ARGB32_Premultiplied);
    // A style may leave parts of the face transparent; what shows through there is the window
    // colour.
    face.fill(button.palette().color(QPalette::Window));
    {
        // The painter ends with this block, before the image is read.
        QPainter p(&face);
        button.style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, &button);
    }
    std::vector<QColor> colours;
    // Skips the frame's rows. A face 25 high gives an inset of 4 and samples rows 4 to 20; one 6
    // high gives 2, so rows 2 and 3 remain.
    const int inset = std::min(4, face.height() / 3);
    for (int y = inset; y < face.height() - inset; ++y)
        colours.push_back(face.pixelColor(face.width() / 2, y));
    return colours;
}

class ReadableCaption : public FollowsTheme {
public:
    ReadableCaption(QPushButton& button, QColor colour, double keep, double minimum)
        : FollowsTheme(button), button_(button), colour_(colour), keep_(keep), minimum_(minimum) {
        follow();
    }

private:
    void choose() override {
        // Against the part of the face the colour stands out least from.
        QColor background = colour_;
        // Zero stands for "none yet": a contrast ratio is never below 1.
        double least = 0;
        for (const QColor& c : faceColours(button_)) {
            const double ratio = ContrastRatio(c, colour_);
            if (least == 0 || ratio < least) {
                least = ratio;
                background = c;
            }
        }
        const QColor shown = SameHueReadableOn(background, colour_, keep_, minimum_);
        QPalette p = button_.palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::ButtonText, shown);
        button_.setPalette(p);
    }

    QPushButton& button_;
    QColor colour_;
    double keep_;
    double minimum_;
};

} // namespace

double ContrastRatio(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The order of the arguments does not matter. The 0.05 keeps the divisor above zero; white and
    // black give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(QColor background, QColor preferred, double minimum) {
    if (ContrastRatio(background, preferred) >= minimum) return preferred;
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    // The better of the two reaches at least about 4.58 on any opaque background, so a minimum of
    // 4.5 is met. On grey 128 black has about 5.3 and white about 3.9.
    return ContrastRatio(background, black) >= ContrastRatio(background, white) ? black : white;
}

void KeepReadableOn(QWidget& widget, QColor background, double minimum) {
    new ReadableText(widget, {.fixed = background}, minimum);
}

void KeepReadableOn(QWidget& widget, QPalette::ColorRole background, double minimum) {
    new ReadableText(widget, {.fixed = QColor(), .role = background}, minimum);
}

QColor SameHueReadableOn(QColor background, QColor colour, double keep, double minimum) {
    double bestRatio = ContrastRatio(background, colour);
    // With keep 3 and minimum 4.5, a ratio of 3.2 leaves the colour alone, while 2.9 starts a
    // search that aims for 4.5.
    if (bestRatio >= keep) return colour;
    const QColor hsl = colour.toHsl();
    // A grey has no hue and reports -1; with its saturation of 0 the 0 used instead changes
    // nothing.
    const float hue = std::max(0.0f, hsl.hslHueF());
    const float saturation = hsl.hslSaturationF();
    // Away from the background first; short of white and black, which have
    // no hue.
    const int away = luminance(background) < luminance(colour) ? 1 : -1;
    // Kept across both directions; if no step improves on the given colour, that colour is
    // returned.
    QColor best = colour;
    for (const int direction : {away, -away}) {
        // Each step moves lightness by 0.005 from the original value, and the bounds below end the
        // loop. Pure red starts at 0.5, so it has about 90 steps each way.
        for (int step = 1;; ++step) {
            const float l = hsl.lightnessF() + float(direction * step) / 200.0f;
            if (l < 0.05f || l > 0.95f) break;
            const QColor c = QColor::fromHslF(hue, saturation, l).toRgb();
            const double ratio = ContrastRatio(background, c);
            if (ratio >= minimum) return c;
            if (ratio > bestRatio) {
                bestRatio = ratio;
                best = c;
            }
        }
    }
    return best;
}

void KeepCaptionReadableOnFace(QPushButton& button, QColor colour, double keep, double minimum) {
    new ReadableCaption(button, colour, keep, minimum);
}

} // namespace quill::app
