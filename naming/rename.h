#pragma once
// Renames a batch in list order: oldNames[k] becomes newNames[k] (empty past
// the end of newNames). Stops at the first refusal with EInOutError. When
// `renamed` is given, it holds the number of pairs gone through, also after
// a refusal.
#include <string>
#include <string_view>
#include <vector>

namespace quill::naming {

void RenameFiles(const std::vector<std::string>& oldNames, const std::vector<std::string>& newNames,
                 size_t* renamed = nullptr);

// 0 when `newName` can name a file of the working directory, else the error
// number a rename to it fails with before reaching the system (3, "Invalid
// filename"): an empty name, ".", "..", a name with a "/" (it would leave the
// folder) or with a zero byte (the system would see only its start).
int checkNewName(std::string_view newName);
inline bool isValidNewName(std::string_view newName) {
    return checkNewName(newName) == 0;
}

// What renaming one pair gives: 0 or the error number of its refusal.
int renamePair(const std::string& oldName, const std::string& newName);

} // namespace quill::naming
