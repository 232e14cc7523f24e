#pragma once
// Text that stays readable on a background the layout fixes, whatever the
// desktop's palette.
#include <QColor>
#include <QPalette>
#include <QPushButton>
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

// The same on a background the theme gives: the colour of `role` in the
// desktop's palette, chosen again when that changes.
void KeepReadableOn(QWidget& widget, QPalette::ColorRole background, double minimum);

// The colour where it reaches `keep` against the background; otherwise the
// same hue with the least change of lightness that reaches `minimum`, lighter
// on a darker background first, or, where none does, the one of that hue
// that comes nearest.
QColor SameHueReadableOn(QColor background, QColor colour, double keep, double minimum);

// Gives the button's caption the colour, or the same hue changed as
// SameHueReadableOn does, against its face as its style draws it. Follows
// later changes of the desktop's palette and style.
void KeepCaptionReadableOnFace(QPushButton& button, QColor colour, double keep, double minimum);

} // namespace quill::app
