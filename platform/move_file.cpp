#include "platform/move_file.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win_error.h"

namespace quill::platform {

namespace {

int errnoOf(int rc) {
    return rc == 0 ? 0 : errno;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal but for the case of ASCII letters.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

std::string_view folderPart(std::string_view name) {
    const size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

} // namespace

int FileMover::moveFile(const std::string& from, const std::string& to) {
    const char* f = from.c_str();
    const char* t = to.c_str();
    const int err = sysRenameNoReplace(f, t);
    if (err == 0) return 0;
    if (err == EEXIST && isSameEntry(from, to)) return failure(sysRename(f, t), f);
    // NFS, FUSE and some older file systems refuse the flag (EINVAL), old
    // kernels or filters lack the call (ENOSYS): a hard link reserves the new
    // name just as atomically.
    if (err == EINVAL || err == ENOSYS) return moveByLink(f, t, sysLink(f, t));
    return failure(err, f);
}

int FileMover::moveByLink(const char* from, const char* to, int linkErr) {
    if (linkErr == 0) {
        const int err = sysUnlink(from);
        // Someone else removed the old name meanwhile: the file now lives
        // under the new name only, which is what the rename was to achieve.
        // Taking the link back would lose it.
        if (err == 0 || err == ENOENT) return 0;
        // Put things back as they were: one name, the old one.
        sysUnlink(to);
        return failure(err, from);
    }
    if (linkErr == EEXIST && isSameEntry(from, to)) return failure(sysRename(from, to), from);
    // No hard links here (or none for this entry, such as a directory, or the
    // file has all the links it may have). EPERM can also be a real refusal;
    // the plain rename below then meets the same refusal and reports it.
    if (linkErr == EPERM || linkErr == EOPNOTSUPP || linkErr == EXDEV || linkErr == EMLINK)
        return moveByCheck(from, to);
    return failure(linkErr, from);
}

int FileMover::moveByCheck(const char* from, const char* to) {
    // The last resort cannot reserve the name atomically; it still never
    // replaces a file that is there when it looks. A missing source is told
    // first, as the other two ways do.
    struct stat st;
    if (const int err = sysLstat(from, &st)) return failure(err, from);
    const int err = sysLstat(to, &st);
    if (err == 0) return failure(isSameEntry(from, to) ? sysRename(from, to) : EEXIST, from);
    if (err != ENOENT) return failure(err, from);
    return failure(sysRename(from, to), from);
}

bool FileMover::isSameEntry(const std::string& from, const std::string& to) {
    // Only a change of letter case can name the same entry; anything else
    // that the system finds under the new name (an 8.3 alias of another
    // file, a hard link) is another name that a rename must not take.
    if (from == to || !equalIgnoringCase(from, to) || folderPart(from) != folderPart(to))
        return false;
    struct stat old {
    }, taken{};
    if (sysLstat(from.c_str(), &old) != 0 || sysLstat(to.c_str(), &taken) != 0) return false;
    if (old.st_dev != taken.st_dev || !S_ISREG(old.st_mode) || !S_ISREG(taken.st_mode))
        return false;
    // The same inode under one link: a file system that folds case (FAT,
    // exFAT, case-insensitive ext4) found the old entry under the new
    // spelling. Two links of one file are two entries.
    if (old.st_ino == taken.st_ino) return old.st_nlink == 1;
    // FUSE numbers each spelling apart, so ask the folder itself: the new
    // name is the old entry when that is the one entry its spelling folds to.
    const std::string folder(folderPart(to));
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                            ::closedir);
    if (!dir) return false;
    const std::string_view oldBase = std::string_view(from).substr(folder.size());
    const std::string_view newBase = std::string_view(to).substr(folder.size());
    int folding = 0;
    bool oldFound = false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (!equalIgnoringCase(name, newBase)) continue;
        ++folding;
        oldFound = oldFound || name == oldBase;
    }
    return folding == 1 && oldFound;
}

std::string asciiLowered(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

bool foldsCase(const std::vector<std::string>& listed) {
    for (const std::string& name : listed) {
        std::string other = name;
        for (char& c : other)
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : asciiLower(c);
        if (other == name) continue;
        // Found as itself: folded. Not there, or another file: case counts.
        return fileMover().isSameEntry(name, other);
    }
    return false;
}

int FileMover::failure(int err, const char* from) {
    if (err == 0) return 0;
    bool sourceMissing = false;
    if (err == ENOENT) {
        struct stat st;
        sourceMissing = sysLstat(from, &st) == ENOENT;
    }
    return windowsErrorCode(err, sourceMissing);
}

int FileMover::probeFile(const std::string& name) {
    struct stat st;
    const int err = sysLstat(name.c_str(), &st);
    return err == 0 ? 0 : windowsErrorCode(err, err == ENOENT);
}

int FileMover::sysRenameNoReplace(const char* from, const char* to) {
    return errnoOf(::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

int FileMover::sysLink(const char* from, const char* to) {
    // Flags 0: a symbolic link is linked itself, not what it points to.
    return errnoOf(::linkat(AT_FDCWD, from, AT_FDCWD, to, 0));
}

int FileMover::sysUnlink(const char* name) {
    return errnoOf(::unlinkat(AT_FDCWD, name, 0));
}

int FileMover::sysRename(const char* from, const char* to) {
    return errnoOf(::renameat(AT_FDCWD, from, AT_FDCWD, to));
}

int FileMover::sysLstat(const char* name, struct stat* st) {
    return errnoOf(::fstatat(AT_FDCWD, name, st, AT_SYMLINK_NOFOLLOW));
}

FileMover& FileMover::real() {
    static FileMover mover;
    return mover;
}

} // namespace quill::platform
