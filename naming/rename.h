#pragma once
// Renames a batch in list order: oldNames[k] becomes newNames[k] (empty past
// the end of newNames). Stops at the first refusal with EInOutError.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/progress.h"

namespace quill::naming {

// Returns the number of pairs renamed: all of them, or fewer when `progress`
// asked to stop. A stop is seen only between two pairs, so it ends the batch
// as a refusal does, after the file being moved: the pairs before it are
// renamed, that one and the later ones are not touched. `progress` counts
// the pairs done out of the batch. Done, stopped or refused, the folder is
// synced once before it returns, so that what it reports survives a power cut.
// `pairDone`, when given, is called with k as soon as pair k is done (moved,
// or a line left as it was), before the next pair is tried.
std::size_t RenameFiles(const std::vector<std::string>& oldNames,
                        const std::vector<std::string>& newNames,
                        platform::Progress* progress = nullptr,
                        const std::function<void(std::size_t)>& pairDone = {});

// 0 when `newName` can name a file of the working directory, else the error
// number a rename to it fails with before reaching the system (3, "Invalid
// filename"): an empty name, ".", "..", a name with a "/" (it would leave the
// folder) or with a zero byte (the system would see only its start).
int checkNewName(std::string_view newName);
inline bool isValidNewName(std::string_view newName) {
    return checkNewName(newName) == 0;
}

// Whether renaming the pair hands the system a move at all: not a line left
// as its file's name, not a name refused before the system sees it.
inline bool pairTriesMove(std::string_view oldName, std::string_view newName) {
    return oldName != newName && checkNewName(newName) == 0;
}

// What renaming one pair gives: 0 or the error number of its refusal.
int renamePair(const std::string& oldName, const std::string& newName);

} // namespace quill::naming
