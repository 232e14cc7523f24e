#include "app/preview_marks.h"

namespace quill::app {

void AttachPreviewMarks(TForm1&) {}

} // namespace quill::app
