#pragma once
// The process's current directory, as the file list captures it and as full
// paths are made against it.
#include <string>

namespace quill::platform {

// The absolute path of the current directory; "." when the system cannot
// tell it (the directory was removed), which still names it for every call.
std::string currentDirectory();

} // namespace quill::platform
