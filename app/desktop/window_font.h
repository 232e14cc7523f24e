#pragma once
// The window's font: the classic 11 px face the layout is measured in, with a
// face of the same widths standing in where it is missing.
#include <QFont>

namespace quill::app {

QFont WindowFont();

} // namespace quill::app
