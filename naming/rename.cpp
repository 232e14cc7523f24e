#include "naming/rename.h"

#include "platform/errors.h"
#include "platform/move_file.h"

namespace quill::naming {

int checkNewName(std::string_view newName) {
    // The names are bare names of the working directory. Handing the system a
    // path instead would move the file out of the folder (or into a
    // subfolder), and "." or ".." name the folders themselves, never a file.
    if (newName.empty() || newName == "." || newName == ".." ||
        newName.find('/') != std::string_view::npos || newName.find('\0') != std::string_view::npos)
        return winerr::pathNotFound;
    return 0;
}

int renamePair(const std::string& oldName, const std::string& newName) {
    platform::FileMover& mover = platform::fileMover();
    if (pairTriesMove(oldName, newName)) return mover.moveFile(oldName, newName);
    if (const int code = checkNewName(newName)) return code;
    // A line left as it was renames to itself: that is done already, so a
    // second press of the button goes past it. A file that is gone still
    // reports so.
    return mover.probeFile(oldName);
}

std::size_t RenameFiles(const std::vector<std::string>& oldNames,
                        const std::vector<std::string>& newNames, platform::Progress* progress,
                        const std::function<void(std::size_t)>& pairDone) {
    static const std::string noLine;
    const size_t n = oldNames.size();
    // The caller may have set it already, counting from before the moves.
    if (progress && progress->total() != n) progress->setTotal(n);
    platform::FileMover& mover = platform::fileMover();
    mover.beginBatch();
    for (size_t k = 0; k < n; ++k) {
        if (platform::stopRequested(progress)) {
            mover.syncFolder();
            return k;
        }
        const std::string& newName = k < newNames.size() ? newNames[k] : noLine;
        if (const int code = renamePair(oldNames[k], newName)) {
            // What was done stays done, also through a power cut; the refusal
            // is what the user is told, not a failing sync.
            mover.syncFolder();
            throw EInOutError(code);
        }
        if (pairDone) pairDone(k);
        if (progress) progress->setDone(k + 1);
    }
    // Once for the batch: a batch reported done survives a power cut. An
    // empty list moved nothing and has nothing to make last.
    if (n == 0) return 0;
    if (const int code = mover.syncFolder()) throw EInOutError(code);
    return n;
}

} // namespace quill::naming
