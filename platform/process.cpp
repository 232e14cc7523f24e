#include "platform/process.h"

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

std::string programFile() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) == path.size()) return {};
    path.resize(static_cast<size_t>(n));
    return path;
}

} // namespace quill::platform
