#pragma once
// The frame of a box with scroll bars, drawn again above them.
#include <QAbstractScrollArea>

namespace quill::app {

// Under a fractional scale (1.25, 1.5) the scroll bar's rounded edge covers
// the frame's right and bottom lines, so the box seems open on that side. A
// frame painted above every child of the box keeps it whole.
void KeepFrameOnTop(QAbstractScrollArea& box);

} // namespace quill::app
