#pragma once
// What the system tells of the current directory's file system: the type of
// the mount it is on (as the kernel names it: "ext4", "vfat", "fuseblk",
// "fuse.fusefat", ...) with its options, the longest name it reports, and
// whether the process may rename entries there.
#include <string>

namespace quill::platform {

struct FolderFacts {
    std::string type;    // empty when it cannot be told
    std::string options; // the mount's and the file system's options, comma-separated
    unsigned long nameMax = 255;
    bool readOnlyMount = false;
    // The Windows error number a rename in the folder meets before anything
    // else is looked at (the user may not write there, a read-only mount);
    // 0 when the folder takes renames.
    int writeRefusal = 0;
};

FolderFacts currentFolderFacts();

} // namespace quill::platform
