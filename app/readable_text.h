#pragma once
// Text that stays readable on a background the layout fixes, whatever the
// desktop's palette.
#include <QColor>
#include <QWidget>

namespace quill::app {

// WCAG's contrast ratio of two colours, 1 to 21.
double ContrastRatio(QColor a, QColor b);

// The preferred colour when it reaches `minimum` against `background`,
// otherwise black or white, whichever stands out more.
QColor ReadableOn(QColor background, QColor preferred, double minimum);

// Gives the widget the fixed background and a text colour of at least
// `minimum` contrast on it: the theme's own where that passes. Follows later
// changes of the desktop's palette.
void KeepReadableOn(QWidget& widget, QColor background, double minimum);

} // namespace quill::app
