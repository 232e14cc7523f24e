#pragma once
// The directory calls of the file list: making the working directory current
// and reading the current directory's entries as raw bytes. Tests install a
// fake (or a wrapper that counts or fails) in place of the real system with
// ScopedFake<DirectorySystem> (seam.h).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/progress.h"
#include "platform/seam.h"

namespace quill::platform {

// What the reading tells of an entry without a further system call.
enum class EntryType : unsigned char {
    file, // anything that is not a directory
    directory,
    unresolved, // a symbolic link or a type the file system does not report: ask isDirectory
};

// How a reading of a directory ended: complete, refused before the first
// entry (the directory could not be opened), or broken part-way by an error
// after the entries visited so far.
struct ReadingEnd {
    enum class How : unsigned char { complete, refused, broken };
    How how = How::complete;
    int error = 0; // the errno of a refusal or a break

    static ReadingEnd complete() { return {}; }
    static ReadingEnd refused(int err) { return {How::refused, err}; }
    static ReadingEnd broken(int err) { return {How::broken, err}; }
};

using EntryVisitor = std::function<void(std::string_view name, EntryType type)>;

class DirectorySystem {
public:
    virtual ~DirectorySystem() = default;
    static DirectorySystem& real();

    // Makes path the process's current directory; 0 or the errno of the refusal.
    virtual int changeDirectory(const std::string& path) = 0;

    // Calls visit for every entry of the current directory (also "." and "..")
    // in the order the system reports them. Returns what ended the reading.
    virtual ReadingEnd readCurrentDirectory(const EntryVisitor& visit) = 0;

    // Whether the entry of the directory being read (inside visit) or of the
    // current directory (after a reading), followed through symbolic links, is
    // a directory. A link that leads nowhere is not one.
    virtual bool isDirectory(std::string_view name) = 0;

    // isDirectory of every name of the current directory, in the names'
    // order; where the system gains by it, many are asked at once (a share
    // answers each after a round trip of its own). Counts the names answered
    // in `progress` and ends early when it asks to stop: the names not
    // answered then read as no directory. One at a time unless overridden.
    virtual std::vector<char> lookUpDirectories(const std::vector<std::string>& names,
                                                Progress* progress);
};

// The system in force: the real one unless a test installed another.
inline DirectorySystem& directorySystem() {
    return calls<DirectorySystem>();
}

} // namespace quill::platform
