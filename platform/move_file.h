#pragma once
// Renaming one file of the working directory without ever replacing another:
// the program's move-file call. Names are bare byte strings resolved against
// the process's current directory; results are Windows-style error numbers
// (0 on success), as the I/O error expects them.
#include <string>
#include <string_view>
#include <vector>

#include "platform/seam.h"

struct stat;

namespace quill::platform {

class FileMover {
public:
    virtual ~FileMover() = default;
    // The system's own mover.
    static FileMover& real();

    // Renames `from` to `to`; fails with 183 when `to` exists. Never copies,
    // never replaces. Where the file system folds case, a new name that
    // differs from the old only in letter case is the old file itself, not a
    // taken name: it is renamed through a fresh name (stepName), never by a
    // rename onto the name that exists. Returns 0 or the Windows error
    // number.
    virtual int moveFile(const std::string& from, const std::string& to);

    // 0 when `name` exists (as any kind of entry), else the Windows error
    // number for the lookup (2 when it is simply not there).
    virtual int probeFile(const std::string& name);

    // Whether `to` names the very entry `from` does: a change of letter case
    // (of any letters, as the file system itself folds them) that finds the
    // old file.
    bool isSameEntry(const std::string& from, const std::string& to);

    // The fresh names a change of letter case goes through on a folder that
    // folds case, tried in order until one is free: hidden names of the
    // folder of `to`, made of a hash of both names, so that whoever knows the
    // pair can look for a file left there.
    static constexpr int stepAttempts = 4;
    static std::string stepName(std::string_view from, std::string_view to, int attempt);

    // A batch of moves in the working folder begins: what the folder refused
    // during the last one (the no-replace flag, hard links) is asked again.
    void beginBatch();

    // Writes the batch's renames to the disk: one sync of the working folder,
    // so that they survive a power cut. 0 or the Windows error number.
    int syncFolder();

protected:
    // The system calls a move is made of, each returning 0 or an errno value,
    // which failure() makes the Windows error number. Tests override them to play file systems that
    // lack RENAME_NOREPLACE or hard links, or that fail one step.
    virtual int sysRenameNoReplace(const char* from, const char* to);
    virtual int sysLink(const char* from, const char* to);
    virtual int sysUnlink(const char* name);
    virtual int sysRename(const char* from, const char* to);
    virtual int sysLstat(const char* name, struct stat* st);
    virtual int sysSyncFolder();
    // The type of the file system the working folder is on, as the mount
    // table names it ("ext4", "fuse.sshfs").
    virtual std::string folderType();

private:
    int moveByLink(const char* from, const char* to);
    int moveByCheck(const char* from, const char* to);
    int moveCaseOnly(const char* from, const char* to);
    // Whether the folder's listing holds an entry that `name` folds to.
    bool folderHolds(const std::string& name);
    int settle(const char* from, const char* to, int err, bool linked, const struct stat* file);
    // Whether `now` shows the file `before` showed, under another inode
    // number, on a file system that numbers entries by name.
    bool sameByLook(const struct stat& before, const struct stat& now);
    int failure(int err, const char* from);

    // What the working folder refused in this batch: the next moves go
    // straight to the way that works there.
    bool flagRefused_ = false;
    bool linksRefused_ = false;
    // A case-only move was read back and found made: the folder keeps case changes.
    bool caseChangesKept_ = false;
};

// `name` with its ASCII letters in lower case.
std::string asciiLowered(std::string_view name);

// `name` under Unicode's simple case folding (UTF-8; bytes that are no
// character kept): the spelling a folder that folds case (SMB, exFAT, ntfs-3g
// with ignore_case) tells names apart by, where its own table (a card's
// up-case table) cannot be read.
std::string caseFolded(std::string_view name);

// Whether the folder of these listed names folds letter case (FAT, exFAT):
// the first name with an ASCII letter is found under its other case as
// itself. False for an empty list or names without letters.
bool foldsCase(const std::vector<std::string>& listed);

// The mover every rename goes through: the system one unless a test has
// installed its own (ScopedFake<FileMover>, seam.h).
inline FileMover& fileMover() {
    return calls<FileMover>();
}

// Shorthand for fileMover().moveFile.
inline int moveFile(const std::string& from, const std::string& to) {
    return fileMover().moveFile(from, to);
}

} // namespace quill::platform
