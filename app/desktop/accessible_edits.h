#pragma once
// Text boxes that a screen reader cannot change while they take no input.

namespace quill::app {

// From now on a text box (QLineEdit, QPlainTextEdit, QTextEdit) refuses the
// changes of its text that reach it through the accessibility interface
// (AT-SPI's SetTextContents, InsertText, DeleteText, CutText, PasteText, or
// a new value) while it is disabled or read-only, as it refuses the
// keyboard. Qt's own interface changes the text whatever the box's state, so
// that a box of a window busy with a command could show a text the command
// never read. Boxes made before the call keep Qt's interface where a screen
// reader already asked for it.
void RefuseAccessibleEditsWhenInactive();

} // namespace quill::app
