/*
 * Thin wrappers over Linux system calls that set up files, folders, links and mounts, then read
 * back what is on disk as plain strings and maps. Failure comes back as a value (false, -1, an
 * empty result or a marker string), so a caller has to look at it. The listing helpers walk a
 * folder with readdir, and folderEntries describes each name through entryShown, which reads
 * contents through readAll. Both file writers hand a freshly opened descriptor to writeTo, and
 * both child runners that take a function go through runInChild. Umask, lock and folder objects
 * tie a process setting or a descriptor to their own lifetime.
 */
#include "tests/support/disk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quill::testing {

const std::string unreadable = "<unreadable>";

std::string readAll(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return unreadable;
    char buf[65536];
    ssize_t got;
    // A read may return less than the buffer holds, so the loop goes on until read gives 0 (end of
    // file) or a negative result. An empty file therefore gives an empty string, distinct from the
    // marker for one that cannot be opened.
    while ((got = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(got));
    ::close(fd);
    return out;
}

namespace {

// Takes over fd and closes it. A failed open arrives here as a negative fd and simply becomes
// false, so callers pass the result of open straight in.
bool writeTo(int fd, const std::string& bytes) {
    if (fd < 0) return false;
    size_t done = 0;
    // write may take only part of the bytes: of 10, a first call may take 6, and the next then
    // starts at offset 6 and asks for 4.
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    // close stands first so that it runs even after a short write; some file systems report a
    // write error only at this point.
    return ::close(fd) == 0 && done == bytes.size();
}

} // namespace

bool writeFile(const std::string& path, const std::string& bytes) {
    return writeTo(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666), bytes);
}

bool makeNewFile(const std::string& path, const std::string& bytes) {
    // O_EXCL makes open fail when the name exists, even as a dangling link, so nothing already
    // there is overwritten.
    return writeTo(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644), bytes);
}

std::string entryShown(const std::string& path) {
    struct stat st {};
    // lstat, not stat, so that a symbolic link is described as itself and a dangling one is not
    // taken for a missing entry.
    if (::lstat(path.c_str(), &st) != 0) return "<gone>";
    if (S_ISDIR(st.st_mode)) return "/";
    if (S_ISFIFO(st.st_mode)) return "|";
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        const ssize_t len = ::readlink(path.c_str(), target, sizeof target);
        // readlink adds no terminating zero, so the length it returned bounds the string; a failed
        // call shows as a bare "@".
        return "@" + std::string(target, len > 0 ? size_t(len) : 0);
    }
    // The limit itself is still read in full: 1048576 bytes show as content, 1048577 as "=<1048577
    // bytes>".
    if (st.st_size > 1 << 20) return "=<" + std::to_string(st.st_size) + " bytes>";
    return "=" + readAll(path);
}

std::map<std::string, std::string> folderEntries(const std::string& dir) {
    std::map<std::string, std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return {{"", "<unlistable>"}};
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") out[name] = entryShown(dir + "/" + name);
    }
    ::closedir(d);
    return out;
}

std::vector<std::string> hiddenEntries(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    // With no open folder the condition is null at once, so the result is an empty list.
    while (const dirent* e = d ? ::readdir(d) : nullptr) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name[0] == '.') out.push_back(name);
    }
    if (d) ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::string currentDir() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool enterFolder(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}
bool makeFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0755) == 0;
}
bool makeSymlink(const std::string& target, const std::string& name) {
    return ::symlink(target.c_str(), name.c_str()) == 0;
}
bool makeHardLink(const std::string& existing, const std::string& name) {
    return ::link(existing.c_str(), name.c_str()) == 0;
}
bool makeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0644) == 0;
}
bool removeEntry(const std::string& path) {
    return ::remove(path.c_str()) == 0;
}
// FTW_DEPTH visits what a folder holds before the folder, which remove could not delete while it
// is full. FTW_PHYS keeps the walk from following links, so a link goes and its target stays. The
// first failing remove returns non-zero, which ends the walk and gives false, with earlier
// removals already done. 16 is how many descriptors nftw may hold open at once.
bool removeTree(const std::string& path) {
    return ::nftw(
               path.c_str(),
               [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
               FTW_DEPTH | FTW_PHYS) == 0;
}
bool setMode(const std::string& path, int mode) {
    return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}
bool setSize(const std::string& path, long long size) {
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}
bool setModifiedAgo(const std::string& path, long long seconds) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= static_cast<time_t>(seconds);
    // The first element is the access time, the second the modification time; both get the same
    // value.
    const struct timespec times[2] = {now, now};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
int modeOf(const std::string& path) {
    struct stat st {};
    // The mask drops the file type but keeps setuid, setgid and sticky: 0100644 gives 0644.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}
int linkCount(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_nlink) : -1;
}
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Inode numbers are unique only within one file system, so the device has to match as well.
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
bool canReadWrite(const std::string& path) {
    return ::access(path.c_str(), R_OK | W_OK) == 0;
}

// umask can only be read by setting it, so the one call both installs the new mask and yields the
// old one. The mask belongs to the whole process, so nested objects must end in reverse order to
// restore it properly.
ScopedUmask::ScopedUmask(int mask)
    : previous_(static_cast<int>(::umask(static_cast<mode_t>(mask)))) {}
ScopedUmask::~ScopedUmask() {
    ::umask(static_cast<mode_t>(previous_));
}

// The file must exist, as open is not asked to create it. Without LOCK_NB the constructor waits
// until another holder lets go. Closing the descriptor in the destructor releases the lock.
FileLock::FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
}
FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool mountFileSystem(const std::string& source, const std::string& target, const std::string& type,
                     const std::string& options) {
    return ::mount(source.c_str(), target.c_str(), type.c_str(), 0,
                   options.empty() ? nullptr : options.c_str()) == 0;
}
bool cutPower(const std::string& path) {
    // FS_IOC_SHUTDOWN (ext4, xfs, btrfs, f2fs) with NOLOGFLUSH: the journal
    // is not written out, so what only the memory holds is lost.
    constexpr unsigned long shutdown = _IOR('X', 125, unsigned int);
    unsigned int noLogFlush = 2;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // The descriptor is closed whatever the answer, since an open one would keep the file system
    // busy and block a plain unmount.
    const bool done = ::ioctl(fd, shutdown, &noLogFlush) == 0;
    ::close(fd);
    return done;
}
bool unmount(const std::string& target) {
    // Without MNT_DETACH this fails while the file system is still in use.
    return ::umount2(target.c_str(), 0) == 0;
}
void unmountLazily(const std::string& target) {
    ::umount2(target.c_str(), MNT_DETACH);
}
bool bindMountReadOnly(const std::string& source, const std::string& target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    // Linux ignores MS_RDONLY on the first bind call, so read-only takes a second, remounting one.
    // If that is refused, the mount is detached again so that no writable one stays behind.
    if (::mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0)
        return true;
    ::umount2(target.c_str(), MNT_DETACH);
    return false;
}

namespace {
// body in a forked child, first become user and group *id when given.
int runInChild(const unsigned* id, const std::function<int()>& body) {
    // Flushes before the fork; otherwise the child would inherit pending output and could print it
    // a second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (id && (::setgroups(0, nullptr) != 0 || ::setgid(*id) != 0 || ::setuid(*id) != 0))
            ::_exit(255);
        ::_exit(body() & 0xff);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // 255 is kept for a failed change of user, so a body returning 255 or -1 (-1 & 0xff is 255) is
    // reported as -1, as is a child killed by a signal. Only the low byte survives: 256 comes back
    // as 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}
} // namespace

int runInChildAs(unsigned id, const std::function<int()>& body) {
    return runInChild(&id, body);
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

bool localPortFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    ::close(fd);
    return free;
}

int runInUnprivilegedChild(const std::function<int()>& body) {
    constexpr unsigned nobody = 65534;
    // Only root can change user, so anyone else gets a null id and the child stays as it is.
    return runInChild(runningAsRoot() ? &nobody : nullptr, body);
}

// Output is appended to out, which is not cleared first. The parent closes its write end before
// reading, or it would never see the end of the pipe. It reads to that end before waiting, because
// a child blocked on a full pipe would never exit. A failed execv ends the child with 127, which
// gives false.
bool runProgram(const std::string& path, const std::vector<std::string>& args, std::string& out) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    // The pointers refer into path and args, which outlive the call to execv; the list must end
    // with a null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    // Testing child first matters: waitpid with -1 would wait for any child of the process.
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> folderNames(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr)
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            out.emplace_back(e->d_name);
    if (d) ::closedir(d);
    return out;
}

bool canWrite(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

unsigned long fileSystemMagic(const std::string& path) {
    struct statfs s {};
    return ::statfs(path.c_str(), &s) == 0 ? static_cast<unsigned long>(s.f_type) : 0;
}

namespace {

bool hasImageSuffix(const char* name, size_t len) {
    // Keeps tail from pointing before the start of the name. For "a.JPG" the length is 5, tail
    // starts at index 1, and ".JPG" matches whatever its case.
    if (len < 4) return false;
    const char* tail = name + len - 4;
    return ::strcasecmp(tail, ".jpg") == 0 || ::strcasecmp(tail, ".tif") == 0;
}

} // namespace

std::vector<std::string> plainImageListing(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        // A file system that gives no type reports DT_UNKNOWN, so a folder there passes this test
        // and is judged by its suffix alone.
        if (e->d_type == DT_DIR || e->d_name[0] == '.') continue;
        const size_t len = std::strlen(e->d_name);
        if (hasImageSuffix(e->d_name, len)) names.emplace_back(e->d_name, len);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    return names;
}

OpenFolder::OpenFolder(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::string OpenFolder::renameAllNoReplace(const std::vector<std::string>& from,
                                           const std::vector<std::string>& to) const {
    // Stops at the first failure and leaves earlier renames in place. The order of pairs counts: a
    // to b, then b to c fails at "a" while b exists, but b to c first lets both through. to needs
    // at least as many names as from.
    for (size_t k = 0; k < from.size(); ++k)
        if (::renameat2(fd_, from[k].c_str(), fd_, to[k].c_str(), RENAME_NOREPLACE) != 0)
            return from[k];
    return {};
}

void OpenFolder::syncFileSystem() const {
    ::syncfs(fd_);
}

long peakResidentKiB() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // Whole seconds and microseconds are added apart: 1 s + 2 s and 700000 + 600000 µs give 3 +
    // 1.3 = 4.3.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long pageKiB() {
    return ::sysconf(_SC_PAGESIZE) / 1024;
}

std::multiset<std::string> openFileTargets() {
    std::multiset<std::string> out;
    DIR* d = ::opendir("/proc/self/fd");
    while (const dirent* e = d ? ::readdir(d) : nullptr) {
        // Skips the dot entries and the descriptor opendir itself uses, which would otherwise
        // appear in each result. Two descriptors on one file count twice in the multiset.
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == ::dirfd(d)) continue;
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        out.insert(n > 0 ? std::string(target, size_t(n)) : "?");
    }
    if (d) ::closedir(d);
    return out;
}

} // namespace quill::testing
