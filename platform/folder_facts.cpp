#include "platform/folder_facts.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/win_error.h"

namespace quill::platform {
namespace {

// The mount of the device `dev` in /proc/self/mountinfo: its type and its
// options. Bind mounts of one device share the type; the last one listed
// is the one on top.
void readMountInfo(dev_t dev, FolderFacts& facts) {
    std::ifstream in("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, root, point, mountOptions;
        if (!(fields >> id >> parent >> device >> root >> point >> mountOptions)) continue;
        if (device != wanted) continue;
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string type, source, superOptions;
        if (!(fields >> type >> source >> superOptions)) continue;
        facts.type = type;
        facts.options = mountOptions + "," + superOptions;
    }
}

} // namespace

FolderFacts currentFolderFacts() {
    FolderFacts facts;
    struct stat st;
    if (::stat(".", &st) == 0) readMountInfo(st.st_dev, facts);
    struct statvfs vfs;
    if (::statvfs(".", &vfs) == 0) {
        if (vfs.f_namemax > 0) facts.nameMax = vfs.f_namemax;
        facts.readOnlyMount = (vfs.f_flag & ST_RDONLY) != 0;
    }
    // What the user may do, not the mode bits: root, ACLs, read-only mounts
    // and immutable folders all count. A rename needs to write the folder
    // and to pass through it.
    if (::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        // A folder that is gone or cannot be asked tells nothing here: the
        // names' own checks speak for it.
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            facts.writeRefusal = windowsErrorCode(errno, false);
    } else if (facts.readOnlyMount)
        facts.writeRefusal = windowsErrorCode(EROFS, false);
    return facts;
}

} // namespace quill::platform
