#pragma once
// What the process itself is: its current directory, as the file list
// captures it and full paths are made against it, and its program file.
#include <string>

namespace quill::platform {

// The absolute path of the current directory; "." when the system cannot
// tell it (the directory was removed), which still names it for every call.
std::string currentDirectory();

// The path of the running program's file as the system holds it (bytes, not
// necessarily UTF-8); empty when the system cannot tell it.
std::string programFile();

} // namespace quill::platform
