#pragma once
// What screen readers and the keyboard find in the window, beyond what the
// controls show.
namespace quill::app {

class TForm1;

// A name (and where it helps a description) for each control without a
// caption, in the window's language; nothing of this shows on screen.
void NameControlsForScreenReaders(TForm1& form);

// Return and Enter on a focused push button click it, as Space does.
void ClickButtonsOnReturn(TForm1& form);

} // namespace quill::app
