#pragma once
// A single-line text box holds one line: whatever text comes in (typed, pasted
// from either clipboard, dropped, committed by an input method, set by the
// program) keeps only what stands before its first line break (CR, LF, U+2028,
// U+2029), as a single-line box of the classic toolkits keeps a paste.
#include <QLineEdit>

namespace quill::app {

void KeepSingleLine(QLineEdit& edit);

// The text up to its first line break.
QString FirstLine(const QString& text);

} // namespace quill::app
