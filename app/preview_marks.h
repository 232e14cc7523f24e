#pragma once
// Marks the lines of the preview list that the rename command would refuse.
namespace quill::app {

class TForm1;

// Keeps Memo1's marks current from now on: after every preview, every edit of
// the preview list and every new listing. A line the rename command would
// refuse shows on a light red background; when files have no line at all, a
// red frame goes round the box. The text of the box stays as it is.
void AttachPreviewMarks(TForm1& form);

// The background of a marked line (0xRRGGBB).
inline constexpr unsigned markedLineRgb = 0xffcccc;
// The object name of the frame drawn round Memo1 when files have no line.
inline constexpr const char* missingLinesFrameName = "Memo1MissingLines";

} // namespace quill::app
