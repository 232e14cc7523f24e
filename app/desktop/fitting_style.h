#pragma once
// The style the window is drawn in.
#include <QWidget>

namespace quill::app {

// Keeps the desktop's style when its text boxes and check boxes fit the fixed
// sizes of the layout, and draws the window in Fusion otherwise (adwaita-qt's
// styles ask 80 x 36 pixels for a text box of 33 x 21). Fusion draws with the
// desktop's palette, so a dark desktop stays dark.
void UseFittingStyle(QWidget& window);

// Whether the widget's style fits the layout's text boxes and check boxes.
bool StyleFitsLayout(QWidget& window);

} // namespace quill::app
