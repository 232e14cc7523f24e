#pragma once
// What the undo of a batch needs from the system: which file an entry of the
// working directory is (its device and inode, never its content), and the
// program's own state folder, $XDG_STATE_HOME/quill-renamer (by default
// ~/.local/state/quill-renamer), where the journals live. Every call returns
// 0 or the errno of its failure.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quill::platform {

// What the file system tells of one file. The device and inode number are
// the same for every name (hard link) of a file where the file system keeps
// them (a FUSE share may number each name, or each lookup, anew); a removed
// file's number goes to the next file made, so the birth time (where kept)
// or the change time tells the two apart. The change time moves with every
// rename, write or change of mode, and no copy can set it back, unlike the
// modification time (`cp -p`, a copy from Windows).
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t born = 0;     // birth time, nanoseconds since 1970; 0 where not kept
    std::int64_t changed = 0;  // change time, the same
    std::int64_t modified = 0; // modification time, the same
    std::uint64_t size = 0;
    // Of a folder only: the inode's generation, which a file system that
    // reuses an inode number gives the new inode anew (ext4, xfs, btrfs); 0
    // where unknown.
    std::uint64_t generation = 0;
    // A hash of the file's first and last 4 KiB with its size (contentPrint),
    // where taken; 0 where not.
    std::uint64_t content = 0;
    bool none() const { return device == 0 && inode == 0; }
    friend bool operator==(const FileId&, const FileId&) = default;
};

// A hash of the first and the last 4 KiB of the file `name` and of its size:
// what tells a file from another where the file system tells no change time
// (sshfs, smbnetfs). Never 0 when it succeeds; EIO when the file gives
// fewer bytes than its size (a share that failed the read). The file is
// closed again before it returns.
int contentPrint(const std::string& name, std::uint64_t& print);

// The working folder as a folder: entryId(".") with its generation.
int folderId(FileId& id);

// Whether the working folder's file system keeps a file's inode number
// through a rename and for as long as the file lives: not FUSE, where it is
// the share's own and may be made anew for a name, nor FAT and exFAT.
bool inodesKept();

// The entry `name` is, links not followed: 0, or the errno of the lookup
// (ENOENT when there is none).
int entryId(const std::string& name, FileId& id);

// The entry each name is, none() where the lookup fails. A long list is
// looked up by several threads at once: the lookups are most of the cost of
// keeping a batch's undo journal.
std::vector<FileId> entryIds(const std::vector<std::string>& names);

// entryIds begun on threads of their own, while the caller goes on.
class EntryLookups {
public:
    explicit EntryLookups(const std::vector<std::string>& names);
    ~EntryLookups();
    EntryLookups(const EntryLookups&) = delete;
    EntryLookups& operator=(const EntryLookups&) = delete;
    // Waits for them. `ready`, when given, is handed each run of the ids
    // [from, to) that is done, in order, as soon as those before it are, on
    // the caller's thread, which looks names up itself while none is ready.
    std::vector<FileId>
    take(const std::function<void(const std::vector<FileId>& ids, size_t from, size_t to)>& ready =
             {});

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

// Looks names up on a thread of its own, in the order given, at most `ahead`
// names in front of the caller: a file is moved a moment after its name was
// looked at, and the lookups cost the caller no time.
class LookAhead {
public:
    LookAhead(const std::vector<std::string>& names, std::vector<size_t> order, size_t ahead = 64);
    ~LookAhead();
    LookAhead(const LookAhead&) = delete;
    LookAhead& operator=(const LookAhead&) = delete;
    // The lookup of names[order[i]], i ascending from 0 (waits for it): 0 or
    // its errno, as entryId.
    int at(size_t i, FileId& id);

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

// Looks each path up as entryId does (0, or the errno of the lookup), all at
// once on threads of their own, waiting at most `waitMs` for them: a path that
// has not answered by then, such as one on a share that hangs, gets ETIMEDOUT.
std::vector<int> entryErrors(const std::vector<std::string>& paths, int waitMs);

// Removes the name `name` (not a folder).
int removeName(const std::string& name);

// The state folder's path: $XDG_STATE_HOME (when absolute) or $HOME/.local/state,
// then "/quill-renamer"; empty when neither is set.
std::string stateFolderPath();

// The state folder, opened (and, for a write, made with mode 0700 when
// missing) for one piece of work. It is refused unless it is a real folder (not a link) of the
// effective user; its mode is narrowed to 0700 when it is wider. Its files
// are created 0600 and opened without following links; a file that is not a
// regular file of the user is refused (EPERM).
class StateFolder {
public:
    explicit StateFolder(bool make = true);
    ~StateFolder();
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    // 0 when the folder is open, else why not.
    int error() const { return error_; }

    // Makes `name` anew with these bytes, written in one go and synced with
    // the folder's entry, before it returns.
    int writeSynced(const std::string& name, std::string_view bytes);
    // writeSynced in pieces: begun (its temporary made), the pieces added,
    // then ended (synced, and put in place of `name`). One not ended leaves
    // `name` as it was, its temporary removed (cancelSynced, or at the end
    // of the state folder's work).
    int beginSynced(const std::string& name);
    int addSynced(std::string_view bytes);
    int endSynced(const std::string& name);
    void cancelSynced();
    // Adds bytes at the end of `name` (not synced: a killed program loses
    // nothing written).
    int append(const std::string& name, std::string_view bytes);
    // The first `limit` bytes of `name` (all when it is shorter).
    int read(const std::string& name, size_t limit, std::string& bytes);
    // The seconds since `name` was last written.
    int age(const std::string& name, double& seconds);
    int rename(const std::string& from, const std::string& to);
    int remove(const std::string& name);
    // The names of the folder's entries.
    std::vector<std::string> names();

private:
    int fd_ = -1;
    int error_ = 0;
    // The temporary being written by beginSynced, and its name.
    int writing_ = -1;
    std::string writingName_;
};

} // namespace quill::platform
