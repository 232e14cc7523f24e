#pragma once
// Marks the lines of the preview list that the rename command would refuse.
namespace quill::app {

class TForm1;

// Keeps Memo1's marks current from now on: after every preview, every edit of
// the preview list and every new listing.
void AttachPreviewMarks(TForm1& form);

} // namespace quill::app
