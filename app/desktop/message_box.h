#pragma once
// The program's message boxes on the title bars of the desktops it runs on.
#include <QMessageBox>

namespace quill::app {

// The width a title bar needs to show `caption` whole: the caption in the
// desktop's title font, bold as most title bars draw it, and room for the
// most a title bar puts beside it (an icon and three buttons, or buttons on
// one side with the caption centred).
int CaptionWidth(const QString& caption);

// Makes the box at least as wide as its caption needs. A message box sizes
// itself to its text; with a short text ("Выполнено") the window manager cut
// the caption down to a few letters.
void FitCaption(QMessageBox& box);

// A box without an icon starts its text at the left margin, where the text
// of a box without an icon stands, instead of after an empty indent.
void DropIconSlot(QMessageBox& box);

} // namespace quill::app
