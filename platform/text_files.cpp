#include "platform/text_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/file_io.h"

namespace quill::platform {
namespace {

[[noreturn]] void throwOpenError(const std::string& name, int err) {
    throw EFOpenError("Cannot open file \"" + fullPathName(name) + "\". " + systemErrorText(err));
}

[[noreturn]] void throwCreateError(const std::string& name, int err) {
    throw EFCreateError("Cannot create file \"" + fullPathName(name) + "\". " +
                        systemErrorText(err));
}

// Opens through ops; an empty handle when it fails, err the errno (else 0).
FileHandle openFile(FileOps& ops, const std::string& path, int flags, int& err) {
    int fd = -1;
    err = ops.open(path.c_str(), flags, 0, fd);
    return FileHandle(err == 0 ? fd : -1);
}

// A share that still holds a file open refuses to rename or remove it
// (EBUSY). A close, ours or another program's, reaches the server a moment
// after it returns, and later on a loaded client: what is busy is asked
// again for a few seconds before the refusal counts.
template <class Step> int untilNotBusy(Step step) {
    int err = step();
    for (int waited = 0, wait = 10; err == EBUSY && waited < 5000;
         waited += wait, wait = std::min(wait * 2, 250)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        err = step();
    }
    return err;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A file system without modes (FAT, exFAT, some FUSE and network mounts)
// refuses to set one; the file then gets what the mount gives every file.
bool noModesHere(int err) {
    return err == ENOSYS || err == EPERM || err == ENOTSUP || err == EOPNOTSUPP;
}

// Where the file system has no links to give an unnamed file a name, the new
// file is named from the start.
bool noLinks(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == EXDEV || err == EMLINK || err == ENOENT ||
           err == ENOSYS || err == EINVAL;
}

// A save writes only under the name it was given and never into the existing
// file; it refuses up front what an in-place write would have been refused,
// so a read-only file stays read-only even for root, who could otherwise
// replace it.
void checkReplaceable(const std::string& name, const struct stat& st) {
    FileOps& ops = fileOps();
    // Through a link the save would change a file elsewhere, perhaps outside
    // the folder; replacing the link would silently undo what it was made for.
    if (S_ISLNK(st.st_mode)) throwCreateError(name, ELOOP);
    if (S_ISDIR(st.st_mode)) throwCreateError(name, EISDIR);
    if (!S_ISREG(st.st_mode)) throwCreateError(name, EINVAL);
    // A file with other names (hard links, perhaps from another folder): the
    // new file would take this name away from them, and writing into the old
    // one in place could leave those names a torn text after a crash.
    if (st.st_nlink > 1) throwCreateError(name, EMLINK);
    if ((st.st_mode & 0222) == 0) throwCreateError(name, EACCES);
    if (const int err = ops.accessWrite(name.c_str())) throwCreateError(name, err);
    int err = 0;
    FileHandle probe = openFile(ops, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, err);
    int flags = 0;
    // Without the attributes (no read access, or a file system that has none)
    // the rename still refuses an immutable file.
    if (probe.valid() && ops.getInodeFlags(probe.get(), flags) == 0 &&
        (flags & (immutableFlag | appendOnlyFlag)) != 0)
        throwCreateError(name, EPERM);
}

// One file of a save, from the check of the old file to the rename of the new.
struct Replacement {
    const NewFile* file = nullptr;
    bool exists = false;
    struct stat old {};
    std::string temp;   // the new file's name, once it has one
    bool named = false; // a name that goes again unless the rename takes it
    FileHandle data;    // the new file while it is written

    ~Replacement() { removeTemporary(); }

    // Closed before it is removed: an SMB server refuses to remove (or
    // rename) a file that is still open. Best effort: what cannot be removed
    // now, the next save removes.
    void removeTemporary() noexcept {
        data.reset();
        if (named) untilNotBusy([this] { return fileOps().unlink(temp.c_str()); });
        named = false;
    }
};

// Makes the new file and writes it whole: on disk before anything is renamed.
// Returns false when an unnamed file cannot be made (the file system has none,
// or refuses it where a named file tells why).
bool writeNewFile(Replacement& r, bool unnamed) {
    FileOps& ops = fileOps();
    const std::string& name = r.file->name;
    r.temp = temporaryTemplate(name);
    int fd = -1;
    if (const int err = ops.createTemp(r.temp, r.exists ? 0600 : 0666, unnamed, fd)) {
        if (unnamed) return false;
        // A share may have made the file and lost its answer: the name tried
        // (random, and free a moment ago unless the error says it was taken)
        // goes again.
        r.named = err != EEXIST;
        r.removeTemporary();
        throwCreateError(name, err);
    }
    r.data = FileHandle(fd);
    r.named = !unnamed;

    if (r.exists) {
        // The saved file keeps the old one's owner (when allowed) and mode.
        ops.fchown(r.data.get(), r.old.st_uid, r.old.st_gid);
        const int err = ops.fchmod(r.data.get(), r.old.st_mode & 0777);
        if (err != 0 && !noModesHere(err)) throwCreateError(name, err);
    }
    const char* bytes = r.file->bytes.data();
    size_t left = r.file->bytes.size();
    while (left > 0) {
        size_t put = 0;
        const int err = ops.write(r.data.get(), bytes, left, put);
        if (err == EINTR) continue;
        if (err != 0 || put == 0) throw EWriteError();
        bytes += put;
        left -= put;
    }
    if (ops.fsync(r.data.get()) != 0) throw EWriteError();
    return true;
}

// Gives the complete new file its temporary name and closes it.
void nameNewFile(Replacement& r) {
    if (!r.named) {
        const int err = fileOps().linkTemp(r.data.get(), r.temp);
        // A failed link may still have made the name (a lost answer), which
        // then goes again with the file.
        r.named = err != EEXIST;
        if (err != 0) {
            if (!noLinks(err)) throwCreateError(r.file->name, err);
            r.removeTemporary();
            writeNewFile(r, false);
        }
    }
    // A share reports a write it could not make at the close at the latest.
    if (r.data.close() != 0) throw EWriteError();
}

// Every save holds a lock on each folder it writes in (flock, shared) for as
// long as it runs; one that gets the folder to itself at the start knows
// that any temporary there is left by a save that ended (a crash, or a
// removal that failed) and may remove it. The temporaries themselves are
// never opened for this, nor locked: an SMB server refuses to rename or
// remove an open file.
class FolderLock {
public:
    explicit FolderLock(const std::string& dir) : dir_(dir) {
        int err = 0;
        handle_ = openFile(fileOps(), dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, err);
        if (!handle_.valid()) return;
        if (::flock(handle_.get(), LOCK_EX | LOCK_NB) == 0) {
            alone_ = true;
        } else if (errno == EWOULDBLOCK) {
            ::flock(handle_.get(), LOCK_SH | LOCK_NB);
        } else {
            // A file system without locks: nothing tells a running save's
            // temporaries apart, and what is found is taken as left by a crash.
            alone_ = true;
        }
    }
    const std::string& dir() const { return dir_; }
    bool alone() const { return alone_; }
    // From here on other saves may run beside this one.
    void share() {
        if (alone_) ::flock(handle_.get(), LOCK_SH | LOCK_NB);
        alone_ = false;
    }

private:
    std::string dir_;
    FileHandle handle_;
    bool alone_ = false;
};

// The temporaries of a save have the name of their file behind a dot and six
// letters or digits after it.
bool isTemporaryOf(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + 6 || !entry.starts_with(prefix)) return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(entry[i]);
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// Removes the plain files among the temporaries of `files` in `dir` that
// earlier saves left, by one reading of the folder. Best effort: what cannot
// be removed stays for the next save.
void removeStaleTemporaries(const std::string& dir, const std::vector<NewFile>& files) {
    FileOps& ops = fileOps();
    std::vector<std::string> prefixes; // ".base."
    for (const NewFile& file : files) {
        if (folderOf(file.name) != dir) continue;
        const size_t slash = file.name.rfind('/');
        prefixes.push_back(
            "." + (slash == std::string::npos ? file.name : file.name.substr(slash + 1)) + ".");
    }
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), ::closedir);
    if (!folder) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] != '.') continue;
        if (std::any_of(prefixes.begin(), prefixes.end(),
                        [&](const std::string& prefix) { return isTemporaryOf(name, prefix); }))
            stale.push_back(dir == "." ? name : dir + "/" + name);
    }
    folder.reset();
    for (const std::string& path : stale) {
        struct stat st {};
        if (ops.lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ops.unlink(path.c_str());
    }
}

// Makes the renames last; a file system that cannot sync a directory is left
// as it is.
void syncFolder(const std::string& dir) {
    FileOps& ops = fileOps();
    int err = 0;
    FileHandle handle = openFile(ops, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, err);
    // A folder the user may write but not read cannot be synced; a share
    // that fails to open it may not have kept the renames either.
    if (!handle.valid()) {
        if (err == EACCES || err == EPERM || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)
            return;
        throw EWriteError();
    }
    err = ops.fsync(handle.get());
    if (err != 0 && err != EINVAL) throw EWriteError();
}

} // namespace

std::string temporaryTemplate(const std::string& name) {
    const size_t slash = name.rfind('/');
    // A dot name keeps it out of the file list while it exists.
    if (slash == std::string::npos) return "." + name + ".XXXXXX";
    return name.substr(0, slash + 1) + "." + name.substr(slash + 1) + ".XXXXXX";
}

std::optional<std::string> readRegularFile(const std::string& name, std::size_t limit) {
    FileOps& ops = fileOps();
    // Non-blocking so that a FIFO in the file's place cannot stall the start.
    int err = 0;
    FileHandle file = openFile(ops, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC, err);
    if (!file.valid()) throwOpenError(name, err);
    struct stat st {};
    if ((err = ops.fstat(file.get(), &st))) throwOpenError(name, err);
    // Only a plain file has a whole text; a device such as /dev/zero never ends.
    if (S_ISDIR(st.st_mode)) throwOpenError(name, EISDIR);
    if (!S_ISREG(st.st_mode)) throwOpenError(name, EINVAL);
    // Refused before reading, so a huge file costs neither the time nor the memory.
    if (static_cast<unsigned long long>(st.st_size) > limit) return std::nullopt;

    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        size_t n = 0;
        if ((err = ops.read(file.get(), bytes.data() + got, bytes.size() - got, n))) {
            if (err == EINTR) continue;
            throwOpenError(name, err);
        }
        if (n == 0) break; // shortened meanwhile: what is there is the text
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

bool entryExists(const std::string& name) {
    struct stat st {};
    // Only the system's "no such entry" says it is not there.
    return fileOps().lstat(name.c_str(), &st) != ENOENT;
}

void replaceFiles(const std::vector<NewFile>& files) {
    FileOps& ops = fileOps();
    // Held until the temporaries of a failed save are gone too.
    std::vector<FolderLock> locks;
    std::vector<Replacement> all(files.size());
    for (size_t k = 0; k < files.size(); ++k) {
        Replacement& r = all[k];
        r.file = &files[k];
        if (const int err = ops.lstat(r.file->name.c_str(), &r.old); err == 0) {
            checkReplaceable(r.file->name, r.old);
            r.exists = true;
        } else if (err != ENOENT) {
            throwCreateError(r.file->name, err);
        }
    }
    locks.reserve(files.size());
    for (const NewFile& file : files) {
        const std::string dir = folderOf(file.name);
        if (std::none_of(locks.begin(), locks.end(),
                         [&](const FolderLock& lock) { return lock.dir() == dir; }))
            locks.emplace_back(dir);
    }
    for (FolderLock& lock : locks) {
        if (lock.alone()) removeStaleTemporaries(lock.dir(), files);
        lock.share();
    }

    // Every new file complete and on disk before any old one goes: a failure
    // up to here leaves all old files as they were.
    for (Replacement& r : all)
        if (!writeNewFile(r, true)) writeNewFile(r, false);
    for (Replacement& r : all)
        nameNewFile(r);

    std::vector<std::string> folders;
    for (Replacement& r : all) {
        if (const int err =
                untilNotBusy([&] { return ops.rename(r.temp.c_str(), r.file->name.c_str()); }))
            throwCreateError(r.file->name, err);
        r.named = false;
        const std::string dir = folderOf(r.file->name);
        if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
    }
    for (const std::string& dir : folders)
        syncFolder(dir);
}

} // namespace quill::platform
