#include "platform/move_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/case_folding.h"
#include "platform/errors.h"
#include "platform/win_error.h"

namespace quill::platform {

namespace {

int errnoOf(int rc) {
    return rc == 0 ? 0 : errno;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The next character of a UTF-8 name from byte i on (a byte that starts no
// valid sequence stands for itself); i moves past it.
char32_t nextChar(std::string_view s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) {
        ++i;
        return b;
    }
    const size_t len = b < 0x80         ? 1
                       : (b >> 5) == 6  ? 2
                       : (b >> 4) == 14 ? 3
                       : (b >> 3) == 30 ? 4
                                        : 0;
    if (len > 1 && i + len <= s.size()) {
        char32_t c = b & (0x7F >> len);
        bool valid = true;
        for (size_t k = 1; k < len && valid; ++k) {
            valid = (byte(i + k) & 0xC0) == 0x80;
            c = (c << 6) | (byte(i + k) & 0x3F);
        }
        if (valid) {
            i += len;
            return c;
        }
    }
    ++i;
    return 0x110000 + b; // outside Unicode: a stray byte
}

// Whether b may be a with some letters in another case: as many characters,
// the ASCII ones equal but for case, the others free (which non-ASCII letters
// fold together is the file system's own answer, asked by the caller). A
// name that differs otherwise (an 8.3 alias, another file) is never the same.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = nextChar(a, i), y = nextChar(b, j);
        if (x == y) continue;
        if (x < 0x80 || y < 0x80) {
            if (x >= 0x80 || y >= 0x80 ||
                asciiLower(static_cast<char>(x)) != asciiLower(static_cast<char>(y)))
                return false;
        } else if (x >= 0x110000 || y >= 0x110000) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

std::string_view folderPart(std::string_view name) {
    const size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

// Errors that say the request may have been carried out all the same: the
// answer was lost on the way (a share that dropped its connection, a server
// that timed out). Any other error is a refusal: nothing was done.
bool mayHaveHappened(int err) {
    switch (err) {
    case EIO:
    case ENOTCONN:
    case ETIMEDOUT:
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESTALE:
    case EREMOTEIO:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case ECOMM:
    case ENOLINK:
        return true;
    default:
        return false;
    }
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

int FileMover::moveFile(const std::string& from, const std::string& to) {
    const char* f = from.c_str();
    const char* t = to.c_str();
    if (!flagRefused_) {
        const int err = sysRenameNoReplace(f, t);
        if (err == 0) return 0;
        if (err == EEXIST) return isSameEntry(from, to) ? moveCaseOnly(f, t) : failure(err, f);
        // NFS, FUSE and some older file systems refuse the flag (EINVAL), old
        // kernels or filters lack the call (ENOSYS): a hard link reserves the
        // new name just as atomically. The folder is not asked again.
        if (err != EINVAL && err != ENOSYS)
            return mayHaveHappened(err) ? settle(f, t, err, false, nullptr) : failure(err, f);
        flagRefused_ = true;
    }
    return linksRefused_ ? moveByCheck(f, t) : moveByLink(f, t);
}

int FileMover::moveByLink(const char* from, const char* to) {
    const int linkErr = sysLink(from, to);
    // The link made, the new name is the file: the old name may go.
    if (linkErr == 0) {
        const int err = sysUnlink(from);
        return err == 0 ? 0 : settle(from, to, err, true, nullptr);
    }
    if (linkErr == EEXIST)
        return isSameEntry(from, to) ? moveCaseOnly(from, to) : failure(linkErr, from);
    // No hard links here (or none for this entry, such as a directory, or the
    // file has all the links it may have). EPERM can also be a real refusal;
    // the plain rename below then gets the same refusal and reports it.
    if (linkErr == EPERM || linkErr == EOPNOTSUPP) linksRefused_ = true;
    if (linkErr == EPERM || linkErr == EOPNOTSUPP || linkErr == EXDEV || linkErr == EMLINK)
        return moveByCheck(from, to);
    // rclone's mount answers EIO to every hard link, as a broken connection
    // would: its type tells the two apart.
    if (linkErr == EIO && folderType() == "fuse.rclone") {
        linksRefused_ = true;
        return moveByCheck(from, to);
    }
    return mayHaveHappened(linkErr) ? settle(from, to, linkErr, true, nullptr)
                                    : failure(linkErr, from);
}

int FileMover::moveByCheck(const char* from, const char* to) {
    // The last resort cannot reserve the name atomically; it still never
    // replaces a file that is there when it looks. A missing source is told
    // first, as the other two ways do.
    struct stat file, taken;
    if (const int err = sysLstat(from, &file)) return failure(err, from);
    const int err = sysLstat(to, &taken);
    if (err == 0) return isSameEntry(from, to) ? moveCaseOnly(from, to) : failure(EEXIST, from);
    if (err != ENOENT) return failure(err, from);
    const int renameErr = sysRename(from, to);
    if (renameErr == 0) return 0;
    // The file was there a moment ago, so a missing source now may be this
    // very rename: a share's client that lost the first answer sends the
    // request again on a new session (smbnetfs), and the server, the file
    // moved, answers the second one ENOENT.
    return mayHaveHappened(renameErr) || renameErr == ENOENT
               ? settle(from, to, renameErr, false, &file)
               : failure(renameErr, from);
}

// The one rule of every way of moving, for a step that failed: a name is
// removed only where the same file (device and inode) was just seen under
// the other name. Both names are looked at:
// - the old name gone and the new one the file: the move is done;
// - both the same file, the new name made by a link: the new name is taken
//   back, and the error reported;
// - anything else, or a look that fails too: both names stay as they are,
//   and the error is reported. Nothing is removed on a guess.
// `file` is the file as seen before the move, when it was looked at.
int FileMover::settle(const char* from, const char* to, int err, bool linked,
                      const struct stat* file) {
    struct stat old, now;
    const int oldErr = sysLstat(from, &old);
    const int newErr = sysLstat(to, &now);
    if (oldErr == ENOENT && newErr == 0 &&
        (!file || sameFile(*file, now) || sameByLook(*file, now)))
        return 0;
    // Two links of one file, really two (a folder that folds case finds one
    // entry under both spellings, with one link).
    if (linked && oldErr == 0 && newErr == 0 && sameFile(old, now) && old.st_nlink >= 2)
        sysUnlink(to);
    return failure(err, from);
}

// A change of letter case that the folder folds onto the old file. A plain
// rename onto the other spelling replaces "an existing name", and some
// servers answer it by removing the file (Samba through smbnetfs, for
// non-ASCII letters): the file goes in two steps through a fresh name of the
// folder that no file has, each a move that cannot replace. The name between
// is one of stepName's, so that a file left there (the program killed, the
// share gone between the steps) is found again by the undo. Some folders do
// not keep the spelling asked for: the folder is read back after the first
// such move of a batch, and a move that changed nothing is reported.
int FileMover::moveCaseOnly(const char* from, const char* to) {
    int code = winerr::alreadyExists;
    std::string step;
    for (int attempt = 0; attempt < stepAttempts && code == winerr::alreadyExists; ++attempt) {
        step = stepName(from, to, attempt);
        code = moveFile(from, step);
    }
    if (code != 0) return code;
    code = moveFile(step, to);
    // A share's client may still hold the new spelling for a moment as the
    // name the file had (smbnetfs: for a second): the folder's own listing
    // tells whether an entry of that spelling is there. Where none is, the
    // name is free, and a rename to it replaces nothing.
    if (code == winerr::alreadyExists && !folderHolds(to)) {
        const int err = sysRename(step.c_str(), to);
        code = err == 0               ? 0
               : mayHaveHappened(err) ? settle(step.c_str(), to, err, false, nullptr)
                                      : failure(err, step.c_str());
    }
    if (code != 0) {
        // The new spelling refused (or its answer lost, and the file not seen
        // there): the file goes back to its old name where it can.
        if (probeFile(step) == 0) moveFile(step, from);
        return code;
    }
    if (caseChangesKept_) return 0;
    const std::string_view folder = folderPart(to);
    const std::string_view oldBase = std::string_view(from).substr(folder.size());
    const std::string_view newBase = std::string_view(to).substr(folder.size());
    const std::string dirName(folder.empty() ? std::string_view(".") : folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dirName.c_str()), ::closedir);
    // Both steps were answered done: a folder that cannot be read back now
    // is taken at its word.
    if (!dir) return 0;
    bool oldThere = false, newThere = false;
    while (const dirent* entry = ::readdir(dir.get())) {
        oldThere = oldThere || entry->d_name == oldBase;
        newThere = newThere || entry->d_name == newBase;
    }
    if (newThere) caseChangesKept_ = true;
    return oldThere && !newThere ? winerr::notSupported : 0;
}

bool FileMover::folderHolds(const std::string& name) {
    const std::string folder(folderPart(name));
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                            ::closedir);
    // Not readable: taken to be there, so that nothing is moved onto it.
    if (!dir) return true;
    const std::string_view base = std::string_view(name).substr(folder.size());
    const std::string key = caseFolded(base);
    while (const dirent* entry = ::readdir(dir.get()))
        if (equalIgnoringCase(entry->d_name, base) && caseFolded(entry->d_name) == key) return true;
    return false;
}

std::string FileMover::stepName(std::string_view from, std::string_view to, int attempt) {
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&](std::string_view bytes) {
        for (const char c : bytes) {
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ull;
        }
    };
    mix(from);
    mix(std::string_view("\0", 1));
    mix(to);
    static const char digits[] = "0123456789abcdef";
    std::string name(folderPart(to));
    name += ".quill-";
    for (int i = 60; i >= 0; i -= 4)
        name.push_back(digits[(h >> i) & 0xf]);
    if (attempt > 0) name += "-" + std::to_string(attempt);
    return name;
}

void FileMover::beginBatch() {
    flagRefused_ = false;
    linksRefused_ = false;
    caseChangesKept_ = false;
}

int FileMover::syncFolder() {
    const int err = sysSyncFolder();
    return err == 0 ? 0 : windowsErrorCode(err, false);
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
    // Unicode's simple case folding stands in for the folder's own (a card's
    // up-case table, which the program cannot read).
    const std::string key = caseFolded(newBase);
    int folding = 0;
    bool oldFound = false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (!equalIgnoringCase(name, newBase) || caseFolded(name) != key) continue;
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

std::string caseFolded(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const size_t at = i;
        const char32_t c = nextChar(name, i);
        const char32_t folded = c < 0x80       ? char32_t(asciiLower(static_cast<char>(c)))
                                : c < 0x110000 ? simpleCaseFold(c)
                                               : c;
        if (folded == c) {
            out.append(name.substr(at, i - at));
        } else if (folded < 0x80) {
            out.push_back(static_cast<char>(folded));
        } else if (folded < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (folded >> 6)));
            out.push_back(static_cast<char>(0x80 | (folded & 0x3F)));
        } else if (folded < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (folded >> 12)));
            out.push_back(static_cast<char>(0x80 | ((folded >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (folded & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (folded >> 18)));
            out.push_back(static_cast<char>(0x80 | ((folded >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((folded >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (folded & 0x3F)));
        }
    }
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

bool FileMover::sameByLook(const struct stat& before, const struct stat& now) {
    // FUSE without its own inode numbers (smbnetfs, sshfs) numbers an entry
    // by the name it was looked up by: after a rename whose answer was lost,
    // the file under its new name has a number of its own. There the file is
    // told by what it shows. Only ever a verdict that a move was made, never
    // a reason to remove a name.
    if (before.st_dev != now.st_dev || before.st_ino == now.st_ino) return false;
    if ((before.st_mode & S_IFMT) != (now.st_mode & S_IFMT) || before.st_size != now.st_size ||
        before.st_nlink != now.st_nlink || before.st_mtim.tv_sec != now.st_mtim.tv_sec ||
        before.st_mtim.tv_nsec != now.st_mtim.tv_nsec)
        return false;
    return folderType().starts_with("fuse");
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

int FileMover::sysSyncFolder() {
    // fsync of the folder writes its entries out (ext4, xfs and btrfs commit
    // every rename made in it before); a file system without it has nothing
    // to write out.
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder the user may write but not read cannot be opened to be synced:
    // its renames stand, as on a file system that cannot sync a folder.
    if (fd < 0) return errno == EACCES || errno == EPERM ? 0 : errno;
    int err = errnoOf(::fsync(fd));
    if (err == EINVAL || err == EROFS) err = 0;
    ::close(fd);
    return err;
}

std::string FileMover::folderType() {
    // The mount table line whose device is the folder's.
    struct stat st;
    if (::stat(".", &st) != 0) return {};
    // Read whole lines of any length: a mount point may be long.
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return {};
    const std::string device =
        std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::string line;
    while (std::getline(table, line)) {
        // id parent major:minor root point options [tags] - type source options
        const std::string_view text = line;
        const size_t first = text.find(' '), second = text.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        if (text.substr(second + 1, device.size() + 1) != device + " ") continue;
        const size_t dash = text.find(" - ");
        if (dash == std::string_view::npos) continue;
        const size_t end = text.find(' ', dash + 3);
        return std::string(text.substr(dash + 3, end - dash - 3));
    }
    return {};
}

FileMover& FileMover::real() {
    static FileMover mover;
    return mover;
}

} // namespace quill::platform
