#pragma once
// What is on disk, as the tests compare it: whole files, folders and folder
// trees as text (tests/support/disk.h reads them by their raw bytes, so
// that names which are not valid text are seen as they are).
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/disk.h"

namespace quill::testing {

// The entries of a folder as sorted "name" + entryShown lines, so that two
// listings compare equal only when nothing was lost, changed or made.
inline std::vector<std::string> entries(const std::string& dir = ".") {
    std::vector<std::string> out;
    for (const auto& [name, shown] : folderEntries(dir))
        out.push_back(name + shown);
    return out;
}

// Appends everything under dir as entries() lines, each path after prefix;
// a folder's entries follow it as "path/child...".
inline void listInto(const std::string& dir, const std::string& prefix,
                     std::vector<std::string>& out) {
    for (const auto& [name, shown] : folderEntries(dir)) {
        out.push_back(prefix + name + shown);
        if (shown == "/") listInto(dir + "/" + name, prefix + name + "/", out);
    }
}

// The tree under dir as sorted listInto lines: two snapshots compare equal
// only if no file was lost, doubled, changed or made.
inline std::vector<std::string> snapshot(const std::string& dir = ".") {
    std::vector<std::string> out;
    listInto(dir, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace quill::testing
