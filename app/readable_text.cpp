/*
 * Fixes a widget's background and picks its text colours by contrast against it. KeepReadableOn
 * attaches an event filter that writes a palette at once and again after palette or style changes;
 * each text colour goes through ReadableOn, which compares ContrastRatio with the minimum.
 */
#include "app/readable_text.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <cmath>

namespace quill::app {
namespace {

double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white 1. Alpha is ignored.
double luminance(QColor c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) +
           0.0722 * channel(rgb.blue());
}

// The roles a style may draw a caption with.
constexpr QPalette::ColorRole textRoles[] = {QPalette::WindowText, QPalette::ButtonText,
                                             QPalette::Text};

class ReadableText : public QObject {
public:
    ReadableText(QWidget& widget, QColor background, double minimum)
        : QObject(&widget), widget_(widget), background_(background), minimum_(minimum) {
        widget.setBackgroundRole(QPalette::Window);
        widget.setAutoFillBackground(true);
        apply();
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A new desktop palette (which reaches a child as a change of its
        // own) or style: choose again from its colours.
        if (watched == &widget_ && !applying_ &&
            (event->type() == QEvent::PaletteChange ||
             event->type() == QEvent::ApplicationPaletteChange ||
             event->type() == QEvent::StyleChange))
            apply();
        // The event still reaches the widget, which has its own work to do on it.
        return false;
    }

private:
    void apply() {
        // setPalette sends PaletteChange before it returns; without this flag the filter would
        // call apply again from inside itself.
        applying_ = true;
        // Read from the application, since the widget's own palette already holds the colours
        // chosen last time.
        const QPalette theme = QApplication::palette(&widget_);
        QPalette p = widget_.palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::Window, background_);
            for (const auto role : textRoles)
                p.setColor(group, role, ReadableOn(background_, theme.color(group, role), minimum_));
        }
        widget_.setPalette(p);
        applying_ = false;
    }

    QWidget& widget_;
    QColor background_;
    double minimum_;
    bool applying_ = false;
};

} // namespace

// The order of the arguments doesn't matter. White on black gives 1.05 / 0.05 = 21, equal colours
// 1.
double ContrastRatio(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The ratios of black and white to one background multiply to 21, so the better is at least about
// 4.58; a higher minimum may be missed.
QColor ReadableOn(QColor background, QColor preferred, double minimum) {
    if (ContrastRatio(background, preferred) >= minimum) return preferred;
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    return ContrastRatio(background, black) >= ContrastRatio(background, white) ? black : white;
}

void KeepReadableOn(QWidget& widget, QColor background, double minimum) {
    // The widget is the parent and deletes the object.
    new ReadableText(widget, background, minimum);
}

} // namespace quill::app
