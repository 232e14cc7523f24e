#pragma once
// Loading and saving a text file as a whole: the read of a plain file, and the
// replacement of a set of files by complete new ones. Failures are thrown with
// their finished messages.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::platform {

// The whole content of the plain file `name` (followed through links), or
// nothing when it is larger than `limit` bytes, which is refused unread. Throws
// EFOpenError ("Cannot open file ...") when it cannot be opened or read, or is
// no plain file (a FIFO, a folder, a device).
std::optional<std::string> readRegularFile(const std::string& name, std::size_t limit);

// Whether `name` is an entry of its folder at all (a broken link is one).
bool entryExists(const std::string& name);

struct NewFile {
    std::string name;
    std::string_view bytes;
};

// Replaces every file by a complete new one holding its bytes. A file that is
// there must be a plain file with no other name that may be written: a
// symbolic or hard link, a folder or a FIFO is refused, so a save writes
// nothing but the entry it was given, never what a link points to, and never
// parts a file from its other names. All new files are written and synced
// (unnamed where the file system allows) and closed before the first is
// renamed over its old file, so a failure leaves every old file as it was, or
// at worst the renames after a failing rename not done; a failed save removes
// the temporaries it made (closed first, as SMB servers require). Temporaries
// that an earlier save left behind (a crash) are removed first, without
// opening them, unless another save is running in the folder. A new file
// keeps the old one's mode where the file system has modes, and its owner
// where allowed. Throws EFCreateError ("Cannot create file ...") or
// EWriteError.
void replaceFiles(const std::vector<NewFile>& files);

// The name pattern of the temporaries a save of `name` uses: "dir/.base.XXXXXX"
// with the X's replaced.
std::string temporaryTemplate(const std::string& name);

} // namespace quill::platform
