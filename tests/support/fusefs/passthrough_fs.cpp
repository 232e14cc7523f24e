// quill_passthrough_fs: a FUSE file system for the tests and benchmarks that
// mirrors a source folder at a mount point, slowly or faultily on demand.
//
//   quill_passthrough_fs SOURCE CONTROL MOUNTPOINT [FUSE options, e.g. -f -o subtype=rclone]
//
// SOURCE is the folder shown at MOUNTPOINT. CONTROL is a text file outside the
// mount, looked at before every operation and read again whenever it was
// replaced or changed (write it to a temporary and rename it over CONTROL, so
// that it is never seen half written); it may be missing (no delay, no faults).
// One directive a line, '#' starts a comment:
//
//   delay MS                      every operation waits MS milliseconds first
//   untyped                       readdir tells no entry's type (DT_UNKNOWN),
//                                 as GNOME's gvfs does
//   fold [keep] [apart]           the folder folds letter case (ASCII, Latin-1,
//                                 Greek, Cyrillic), keeping each file's spelling;
//                                 a plain rename (no flags) that changes the case
//                                 of other than ASCII letters removes the file
//                                 and answers ENOENT, as Samba through smbnetfs;
//                                 "keep": a change of case only is answered
//                                 done and not made, as ntfs-3g's ignore_case;
//                                 "apart": each spelling of a name has an inode
//                                 number of its own (FUSE without use_ino)
//   inodes by-name                each file's inode number is made from the name
//                                 it is looked up by, so a rename gives it
//                                 another, as sshfs numbers a file it met anew
//   times none                    no file has a time (all 0), as some gvfs
//                                 backends tell them
//   times no-change               the modification time stands for the change
//                                 time, as sshfs and smbnetfs tell them
//   fail KIND N MODE ERR [PART]   the N-th operation of KIND (counted from when
//                                 this file was read; N = * for every one)
//                                 answers ERR; MODE "before": not done,
//                                 "after": done, then answered ERR. With PART,
//                                 only operations on a path holding PART count.
//
// KIND is an operation: getattr (alias lstat), readlink, mknod, mkdir, unlink,
// rmdir, symlink, rename (no flags), renameat2 (with flags, such as
// RENAME_NOREPLACE), link, chmod, chown, truncate, open, create, read, write,
// statfs, flush (alias close: what close(2) answers), release, fsync, opendir,
// readdir, releasedir, fsyncdir, access, utimens, fallocate. ERR is a name
// (EIO, ENOTCONN, ETIMEDOUT, EINVAL, ENOSYS, EPERM, EACCES, EROFS, ENOSPC,
// EBUSY, EEXIST, ENOENT, EXDEV, EOPNOTSUPP) or a number; for a read, NODATA
// (before) answers no bytes, as sshfs does to a read its dying session cut. To play a share
// without RENAME_NOREPLACE: "fail renameat2 * before EINVAL"; without hard
// links as rclone's mount: "fail link * before EIO" (EPERM: as others).
//
// CONTROL.counts is made at start and kept current (shared memory): one line
// "KIND COUNT" per kind, in the order above, counting every operation since
// the mount, faulty or not. Read it to measure operations per file.
//
// Attributes and names are never cached by the kernel (timeouts 0), so each
// lookup a program makes reaches this file system; inode numbers are the
// source's, so two links of a file show as one file.
#define FUSE_USE_VERSION 312
#include <fuse.h>
#include <fuse_lowlevel.h>

#include <functional>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum Kind {
    kGetattr,
    kReadlink,
    kMknod,
    kMkdir,
    kUnlink,
    kRmdir,
    kSymlink,
    kRename,
    kRenameat2,
    kLink,
    kChmod,
    kChown,
    kTruncate,
    kOpen,
    kCreate,
    kRead,
    kWrite,
    kStatfs,
    kFlush,
    kRelease,
    kFsync,
    kOpendir,
    kReaddir,
    kReleasedir,
    kFsyncdir,
    kAccess,
    kUtimens,
    kFallocate,
    kKinds
};

const char* const kindNames[kKinds] = {
    "getattr", "readlink",  "mknod",      "mkdir",    "unlink", "rmdir",    "symlink",
    "rename",  "renameat2", "link",       "chmod",    "chown",  "truncate", "open",
    "create",  "read",      "write",      "statfs",   "flush",  "release",  "fsync",
    "opendir", "readdir",   "releasedir", "fsyncdir", "access", "utimens",  "fallocate"};

int kindOf(const std::string& name) {
    if (name == "lstat") return kGetattr;
    if (name == "close") return kFlush;
    for (int k = 0; k < kKinds; ++k)
        if (name == kindNames[k]) return k;
    return -1;
}

// Not an errno: what NODATA stands for.
constexpr int kNoData = 1 << 20;

int errnoOf(const std::string& name) {
    static const struct {
        const char* name;
        int value;
    } known[] = {{"EIO", EIO},       {"ENOTCONN", ENOTCONN},     {"ETIMEDOUT", ETIMEDOUT},
                 {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS},         {"EPERM", EPERM},
                 {"EACCES", EACCES}, {"EROFS", EROFS},           {"ENOSPC", ENOSPC},
                 {"EBUSY", EBUSY},   {"EEXIST", EEXIST},         {"ENOENT", ENOENT},
                 {"EXDEV", EXDEV},   {"EOPNOTSUPP", EOPNOTSUPP}, {"NODATA", kNoData}};
    for (const auto& k : known)
        if (name == k.name) return k.value;
    char* end = nullptr;
    const long n = std::strtol(name.c_str(), &end, 10);
    return end && *end == '\0' && n > 0 ? static_cast<int>(n) : -1;
}

struct Fault {
    int kind = -1;
    long nth = 0; // 0: every one
    bool after = false;
    int err = EIO;
    std::string part;
    long seen = 0;
};

struct State {
    int source = -1;
    std::string control;
    std::mutex mutex;
    // What CONTROL was when last read: a replaced or rewritten file differs in one of these.
    ino_t controlIno = 0;
    off_t controlSize = -1;
    timespec controlTime{};
    bool controlThere = false;
    long delayMs = 0;
    std::atomic<bool> untyped{false};
    std::vector<Fault> faults;
    // 0: case counts; 1: the folder folds case and keeps each file's
    // spelling; 2: it folds, and a change of case only is answered done but
    // not made (as ntfs-3g with ignore_case).
    std::atomic<int> fold{0};
    // Each spelling of a name gets an inode number of its own, as FUSE file
    // systems without use_ino number them.
    std::atomic<bool> foldApart{false};
    // Inode numbers made from the names; no times at all.
    std::atomic<bool> inodesByName{false};
    std::atomic<bool> noTimes{false};
    std::atomic<bool> noChangeTime{false};
    unsigned long long counts[kKinds] = {};
    char* countsMap = nullptr; // kKinds lines of fixed width
};

State state;

constexpr int kLineWidth = 32;

void writeCountLine(int kind) {
    if (!state.countsMap) return;
    char line[kLineWidth + 1];
    std::snprintf(line, sizeof line, "%-12s %18llu\n", kindNames[kind], state.counts[kind]);
    std::memcpy(state.countsMap + kind * kLineWidth, line, kLineWidth);
}

bool openCounts() {
    const std::string path = state.control + ".counts";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const size_t size = kKinds * kLineWidth;
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        return false;
    }
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return false;
    state.countsMap = static_cast<char*>(map);
    for (int k = 0; k < kKinds; ++k)
        writeCountLine(k);
    return true;
}

// Reads CONTROL again when it changed; under state.mutex.
void reloadControl() {
    struct stat st;
    if (::stat(state.control.c_str(), &st) != 0) {
        if (state.controlThere) {
            state.controlThere = false;
            state.delayMs = 0;
            state.faults.clear();
            state.fold = 0;
            state.foldApart = false;
            state.untyped = false;
            state.inodesByName = false;
            state.noTimes = false;
            state.noChangeTime = false;
        }
        return;
    }
    if (state.controlThere && st.st_ino == state.controlIno && st.st_size == state.controlSize &&
        st.st_mtim.tv_sec == state.controlTime.tv_sec &&
        st.st_mtim.tv_nsec == state.controlTime.tv_nsec)
        return;
    state.controlThere = true;
    state.controlIno = st.st_ino;
    state.controlSize = st.st_size;
    state.controlTime = st.st_mtim;
    state.delayMs = 0;
    state.faults.clear();
    state.fold = 0;
    state.foldApart = false;
    state.untyped = false;
    state.inodesByName = false;
    state.noTimes = false;
    state.noChangeTime = false;
    FILE* f = std::fopen(state.control.c_str(), "re");
    if (!f) return;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, f)) {
        if (char* hash = std::strchr(buf, '#')) *hash = '\0';
        std::vector<std::string> words;
        for (char* w = std::strtok(buf, " \t\r\n"); w; w = std::strtok(nullptr, " \t\r\n"))
            words.emplace_back(w);
        if (words.empty()) continue;
        if (words[0] == "fold" && words.size() <= 3) {
            state.fold = 1;
            for (size_t w = 1; w < words.size(); ++w) {
                if (words[w] == "keep") state.fold = 2;
                if (words[w] == "apart") state.foldApart = true;
            }
        } else if (words[0] == "inodes" && words.size() == 2 && words[1] == "by-name") {
            state.inodesByName = true;
        } else if (words[0] == "times" && words.size() == 2 && words[1] == "none") {
            state.noTimes = true;
        } else if (words[0] == "times" && words.size() == 2 && words[1] == "no-change") {
            state.noChangeTime = true;
        } else if (words[0] == "untyped" && words.size() == 1) {
            state.untyped = true;
        } else if (words[0] == "delay" && words.size() == 2) {
            state.delayMs = std::atol(words[1].c_str());
        } else if (words[0] == "fail" && (words.size() == 5 || words.size() == 6)) {
            Fault fault;
            fault.kind = kindOf(words[1]);
            fault.nth = words[2] == "*" ? 0 : std::atol(words[2].c_str());
            fault.after = words[3] == "after";
            fault.err = errnoOf(words[4]);
            if (words.size() == 6) fault.part = words[5];
            if (fault.kind < 0 || fault.err < 0 || (words[3] != "before" && words[3] != "after") ||
                fault.nth < 0)
                std::fprintf(stderr, "quill_passthrough_fs: bad line in %s\n",
                             state.control.c_str());
            else
                state.faults.push_back(fault);
        } else {
            std::fprintf(stderr, "quill_passthrough_fs: bad line in %s\n", state.control.c_str());
        }
    }
    std::fclose(f);
}

// What one operation is to do: wait, then fail before, fail after, or pass.
struct Verdict {
    int before = 0; // errno to answer without doing the operation
    int after = 0;  // errno to answer after doing it
};

Verdict enter(int kind, const char* path, const char* other = nullptr) {
    long delay;
    Verdict v;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        reloadControl();
        ++state.counts[kind];
        writeCountLine(kind);
        delay = state.delayMs;
        for (Fault& f : state.faults) {
            if (f.kind != kind) continue;
            if (!f.part.empty() && !(path && std::strstr(path, f.part.c_str())) &&
                !(other && std::strstr(other, f.part.c_str())))
                continue;
            ++f.seen;
            if (f.nth != 0 && f.seen != f.nth) continue;
            (f.after ? v.after : v.before) = f.err;
            break;
        }
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return v;
}

// Folding letter case, as FAT, SMB or ntfs-3g with ignore_case do: ASCII,
// Latin-1, Greek and Cyrillic capitals fold to small letters.
char32_t foldChar(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

// A name with its letters folded; bytes that are no UTF-8 stay as they are.
std::u32string folded(const std::string& name) {
    std::u32string out;
    for (size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        const size_t len = b < 0x80         ? 1
                           : (b >> 5) == 6  ? 2
                           : (b >> 4) == 14 ? 3
                           : (b >> 3) == 30 ? 4
                                            : 0;
        char32_t c = len == 1 ? b : char32_t(b) & (0x7Fu >> len);
        bool valid = len > 0 && i + len <= name.size();
        for (size_t k = 1; valid && k < len; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3Fu);
        }
        out.push_back(valid ? foldChar(c) : 0x110000 + b);
        i += valid ? len : 1;
    }
    return out;
}

// Whether two names differ at most in the case of ASCII letters.
bool sameButAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The entry of folder `dir` (relative to the source) that `name` finds:
// itself when it is there, else, when folding, the one that folds alike.
std::string stored(const std::string& dir, const std::string& name) {
    struct stat st;
    const std::string path = dir.empty() ? name : dir + "/" + name;
    if (state.fold == 0 || ::fstatat(state.source, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    const int fd =
        ::openat(state.source, dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!d) {
        if (fd >= 0) ::close(fd);
        return name;
    }
    const std::u32string key = folded(name);
    std::string found = name;
    while (const dirent* e = ::readdir(d))
        if (folded(e->d_name) == key) {
            found = e->d_name;
            break;
        }
    ::closedir(d);
    return found;
}

// The source's name for a path of the mount: relative to the source folder,
// each part spelled as stored when the folder folds case.
std::string rel(const char* path) {
    std::string out;
    std::string p = path;
    size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/')
            ++i;
        const size_t end = std::min(p.find('/', i), p.size());
        if (end > i) {
            const std::string part = stored(out, p.substr(i, end - i));
            out += (out.empty() ? "" : "/") + part;
        }
        i = end;
    }
    return out.empty() ? "." : out;
}

int result(int rc) {
    return rc < 0 ? -errno : rc;
}

// Runs one operation under its verdict. `op` returns 0/a count or -errno.
template <typename Op> int run(int kind, const char* path, Op op, const char* other = nullptr) {
    const Verdict v = enter(kind, path, other);
    if (v.before == kNoData && kind == kRead) return 0;
    if (v.before) return -v.before;
    const int rc = op();
    if (v.after && rc >= 0) return -v.after;
    return rc;
}

void* fsInit(fuse_conn_info*, fuse_config* cfg) {
    cfg->use_ino = 1;
    cfg->hard_remove = 1; // an open file unlinked goes, not renamed .fuse_hidden…
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return nullptr;
}

int fsGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
    (void)fi; // by name always: a folder's handle is not a descriptor
    return run(kGetattr, path, [&] {
        const std::string source = rel(path);
        const int rc = result(::fstatat(state.source, source.c_str(), st, AT_SYMLINK_NOFOLLOW));
        const char* asked = std::strrchr(path, '/');
        const size_t slash = source.rfind('/');
        const std::string storedName =
            slash == std::string::npos ? source : source.substr(slash + 1);
        if (rc == 0 && state.foldApart && asked && storedName != asked + 1)
            st->st_ino ^= 0x40000000u + std::hash<std::string>{}(asked + 1) % 0x3FFFFFFF;
        if (rc == 0 && state.inodesByName)
            st->st_ino = 2 + std::hash<std::string>{}(path) % (1u << 30);
        if (rc == 0 && state.noTimes) st->st_atim = st->st_mtim = st->st_ctim = timespec{};
        if (rc == 0 && state.noChangeTime) st->st_ctim = st->st_mtim;
        return rc;
    });
}

int fsReadlink(const char* path, char* buf, size_t size) {
    return run(kReadlink, path, [&] {
        const ssize_t n = ::readlinkat(state.source, rel(path).c_str(), buf, size - 1);
        if (n < 0) return -errno;
        buf[n] = '\0';
        return 0;
    });
}

int fsMknod(const char* path, mode_t mode, dev_t dev) {
    return run(kMknod, path,
               [&] { return result(::mknodat(state.source, rel(path).c_str(), mode, dev)); });
}

int fsMkdir(const char* path, mode_t mode) {
    return run(kMkdir, path,
               [&] { return result(::mkdirat(state.source, rel(path).c_str(), mode)); });
}

int fsUnlink(const char* path) {
    return run(kUnlink, path,
               [&] { return result(::unlinkat(state.source, rel(path).c_str(), 0)); });
}

int fsRmdir(const char* path) {
    return run(kRmdir, path,
               [&] { return result(::unlinkat(state.source, rel(path).c_str(), AT_REMOVEDIR)); });
}

int fsSymlink(const char* target, const char* path) {
    return run(kSymlink, path,
               [&] { return result(::symlinkat(target, state.source, rel(path).c_str())); });
}

int fsRename(const char* from, const char* to, unsigned int flags) {
    return run(
        flags ? kRenameat2 : kRename, from,
        [&] {
            const std::string source = rel(from), target = rel(to);
            if (state.fold != 0 && source == target) {
                // The same entry under another spelling: a change of case.
                const std::string asked =
                    rel(to).substr(0, target.rfind('/') + 1) + (std::strrchr(to, '/') + 1);
                if (state.fold == 2 || asked == source) return 0;
                if (flags & RENAME_NOREPLACE) return -EEXIST;
                // What Samba answers through smbnetfs to a plain rename that
                // changes the case of non-ASCII letters: the file is removed,
                // and the rename fails as if it had never been there.
                if (!sameButAsciiCase(source.substr(source.rfind('/') + 1),
                                      asked.substr(asked.rfind('/') + 1))) {
                    ::unlinkat(state.source, source.c_str(), 0);
                    return -ENOENT;
                }
                return result(
                    ::renameat(state.source, source.c_str(), state.source, asked.c_str()));
            }
            return result(
                ::renameat2(state.source, source.c_str(), state.source, target.c_str(), flags));
        },
        to);
}

int fsLink(const char* from, const char* to) {
    return run(
        kLink, from,
        [&] {
            return result(
                ::linkat(state.source, rel(from).c_str(), state.source, rel(to).c_str(), 0));
        },
        to);
}

int fsChmod(const char* path, mode_t mode, fuse_file_info*) {
    return run(kChmod, path,
               [&] { return result(::fchmodat(state.source, rel(path).c_str(), mode, 0)); });
}

int fsChown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
    return run(kChown, path, [&] {
        return result(::fchownat(state.source, rel(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
    });
}

int fsTruncate(const char* path, off_t size, fuse_file_info* fi) {
    return run(kTruncate, path, [&] {
        if (fi) return result(::ftruncate(static_cast<int>(fi->fh), size));
        const int fd = ::openat(state.source, rel(path).c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return -errno;
        const int rc = result(::ftruncate(fd, size));
        ::close(fd);
        return rc;
    });
}

int fsOpen(const char* path, fuse_file_info* fi) {
    const Verdict v = enter(kOpen, path);
    if (v.before) return -v.before;
    const int fd = (::openat(state.source, rel(path).c_str(), (fi->flags & ~O_CREAT) | O_CLOEXEC));
    if (fd < 0) return -errno;
    if (v.after) {
        ::close(fd);
        return -v.after;
    }
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fsCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    const Verdict v = enter(kCreate, path);
    if (v.before) return -v.before;
    const int fd =
        (::openat(state.source, rel(path).c_str(), fi->flags | O_CREAT | O_CLOEXEC, mode));
    if (fd < 0) return -errno;
    if (v.after) {
        ::close(fd);
        return -v.after;
    }
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fsRead(const char* path, char* buf, size_t size, off_t off, fuse_file_info* fi) {
    return run(kRead, path, [&] {
        const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, off);
        return n < 0 ? -errno : static_cast<int>(n);
    });
}

int fsWrite(const char* path, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
    return run(kWrite, path, [&] {
        const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buf, size, off);
        return n < 0 ? -errno : static_cast<int>(n);
    });
}

int fsStatfs(const char* path, struct statvfs* st) {
    return run(kStatfs, path, [&] { return result(::fstatvfs(state.source, st)); });
}

int fsFlush(const char* path, fuse_file_info* fi) {
    return run(kFlush, path, [&] {
        // What close(2) of the program's descriptor would answer on a local disk.
        const int copy = ::dup(static_cast<int>(fi->fh));
        if (copy < 0) return -errno;
        return result(::close(copy));
    });
}

int fsRelease(const char* path, fuse_file_info* fi) {
    return run(kRelease, path, [&] { return result(::close(static_cast<int>(fi->fh))); });
}

int fsFsync(const char* path, int dataOnly, fuse_file_info* fi) {
    return run(kFsync, path, [&] {
        const int fd = static_cast<int>(fi->fh);
        return result(dataOnly ? ::fdatasync(fd) : ::fsync(fd));
    });
}

int fsOpendir(const char* path, fuse_file_info* fi) {
    const Verdict v = enter(kOpendir, path);
    if (v.before) return -v.before;
    const int fd = ::openat(state.source, rel(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        return -err;
    }
    if (v.after) {
        ::closedir(dir);
        return -v.after;
    }
    fi->fh = reinterpret_cast<uintptr_t>(dir);
    return 0;
}

int fsReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
              fuse_readdir_flags) {
    return run(kReaddir, path, [&] {
        DIR* dir = reinterpret_cast<DIR*>(static_cast<uintptr_t>(fi->fh));
        // The whole folder at once (offsets 0): libfuse serves the kernel's
        // further reads of this listing from what it was given.
        ::rewinddir(dir);
        errno = 0;
        const bool untyped = state.untyped;
        while (const dirent* e = ::readdir(dir)) {
            struct stat st {};
            st.st_ino = e->d_ino;
            st.st_mode = untyped ? 0 : static_cast<mode_t>(DTTOIF(e->d_type));
            if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
        }
        return -errno;
    });
}

int fsReleasedir(const char* path, fuse_file_info* fi) {
    return run(kReleasedir, path, [&] {
        return result(::closedir(reinterpret_cast<DIR*>(static_cast<uintptr_t>(fi->fh))));
    });
}

int fsFsyncdir(const char* path, int dataOnly, fuse_file_info* fi) {
    return run(kFsyncdir, path, [&] {
        const int fd = ::dirfd(reinterpret_cast<DIR*>(static_cast<uintptr_t>(fi->fh)));
        return result(dataOnly ? ::fdatasync(fd) : ::fsync(fd));
    });
}

int fsAccess(const char* path, int mask) {
    return run(kAccess, path,
               [&] { return result(::faccessat(state.source, rel(path).c_str(), mask, 0)); });
}

int fsUtimens(const char* path, const timespec tv[2], fuse_file_info*) {
    return run(kUtimens, path, [&] {
        return result(::utimensat(state.source, rel(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
    });
}

int fsFallocate(const char* path, int mode, off_t off, off_t len, fuse_file_info* fi) {
    return run(kFallocate, path, [&] {
        const int err = ::posix_fallocate(static_cast<int>(fi->fh), off, len);
        (void)mode;
        return -err;
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE CONTROL MOUNTPOINT [FUSE options]\n", argv[0]);
        return 2;
    }
    state.source = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state.source < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // Absolute: libfuse may change the working directory.
    if (char* control = ::realpath(argv[2], nullptr)) {
        state.control = control;
        std::free(control);
    } else {
        state.control = argv[2];
        if (state.control[0] != '/') {
            char* cwd = ::getcwd(nullptr, 0);
            state.control = std::string(cwd ? cwd : ".") + "/" + state.control;
            std::free(cwd);
        }
    }
    if (!openCounts()) {
        std::perror((state.control + ".counts").c_str());
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        reloadControl();
    }

    fuse_operations ops{};
    ops.init = fsInit;
    ops.getattr = fsGetattr;
    ops.readlink = fsReadlink;
    ops.mknod = fsMknod;
    ops.mkdir = fsMkdir;
    ops.unlink = fsUnlink;
    ops.rmdir = fsRmdir;
    ops.symlink = fsSymlink;
    ops.rename = fsRename;
    ops.link = fsLink;
    ops.chmod = fsChmod;
    ops.chown = fsChown;
    ops.truncate = fsTruncate;
    ops.open = fsOpen;
    ops.create = fsCreate;
    ops.read = fsRead;
    ops.write = fsWrite;
    ops.statfs = fsStatfs;
    ops.flush = fsFlush;
    ops.release = fsRelease;
    ops.fsync = fsFsync;
    ops.opendir = fsOpendir;
    ops.readdir = fsReaddir;
    ops.releasedir = fsReleasedir;
    ops.fsyncdir = fsFsyncdir;
    ops.access = fsAccess;
    ops.utimens = fsUtimens;
    ops.fallocate = fsFallocate;

    // argv for libfuse: the program, the mount point, then the options given.
    std::vector<char*> argvFuse{argv[0], argv[3]};
    for (int i = 4; i < argc; ++i)
        argvFuse.push_back(argv[i]);
    // fuse_main's own loop, but with a thread limit of our own: libfuse 3.14's
    // default warns on every mount.
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argvFuse.size()), argvFuse.data());
    fuse_cmdline_opts opts{};
    if (fuse_parse_cmdline(&args, &opts) != 0 || !opts.mountpoint) return 2;
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    int status = 1;
    if (fs && fuse_mount(fs, opts.mountpoint) == 0) {
        if (fuse_daemonize(opts.foreground) == 0 &&
            fuse_set_signal_handlers(fuse_get_session(fs)) == 0) {
            fuse_loop_config* loop = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(
                loop, opts.max_threads > 0 && opts.max_threads <= 1000 ? opts.max_threads : 64);
            status = opts.singlethread ? fuse_loop(fs) : fuse_loop_mt(fs, loop);
            fuse_loop_cfg_destroy(loop);
            fuse_remove_signal_handlers(fuse_get_session(fs));
        }
        fuse_unmount(fs);
    }
    if (fs) fuse_destroy(fs);
    std::free(opts.mountpoint);
    fuse_opt_free_args(&args);
    return status == 0 ? 0 : 1;
}
