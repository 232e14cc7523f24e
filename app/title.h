#pragma once
#include <string>
#include <string_view>

namespace quill::app {

// The application title from the program file's path: the file name up to its
// first full stop, every letter after the first in lower case, at most 255
// bytes. "/opt/PHOTO.TOOL.EXE" gives "Photo".
std::string ApplicationTitle(std::string_view programPath);

} // namespace quill::app
