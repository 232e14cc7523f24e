#include "platform/current_directory.h"

#include <cstdlib>
#include <unistd.h>

namespace quill::platform {

std::string currentDirectory() {
    // glibc allocates a buffer as long as the path needs.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return ".";
    std::string out(cwd);
    std::free(cwd);
    return out;
}

} // namespace quill::platform
