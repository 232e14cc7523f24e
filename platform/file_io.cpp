/*
 * Carries out file calls for loading and saving, reporting failures as errno values instead of -1.
 * RealFileOps passes most calls straight to the system; its two temp-file methods also pick random
 * names and try again when one is taken. An unnamed file from createTemp gets its name later from
 * linkTemp, which needs the descriptor still open. FileHandle owns a descriptor and closes it
 * through fileOps(), so an installed fake sees the close as well. The rest makes paths absolute,
 * words system errors and changes inode flags.
 */
#include "platform/file_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <random>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "platform/process.h"

namespace quill::platform {
namespace {

// strerror_r comes in two shapes; both end up as the text.
[[maybe_unused]] std::string errorText(int result, const char* buf) {
    return result == 0 ? std::string(buf) : std::string();
}
// The return type of strerror_r picks the overload. This form returns the text itself, which need
// not lie in buf.
[[maybe_unused]] std::string errorText(const char* result, const char*) {
    return result ? std::string(result) : std::string();
}

// 0, or the errno of a call that returned -1.
int errnoOf(long result) {
    // errno is read only after a failure, since a successful call may leave an old value there.
    return result < 0 ? errno : 0;
}

} // namespace

std::string fullPathName(std::string_view name) {
    std::string joined;
    if (!name.starts_with('/')) {
        // Without a current directory (it was removed) the name stays relative.
        joined = currentDirectory();
        if (!joined.starts_with('/')) return std::string(name);
        joined += '/';
    }
    joined += name;

    // The parts are views into joined, which must stay unchanged until out is built. From /home/a
    // the name ../b//c/./ leaves home, b and c, and gives /home/b/c/.
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the root there is nothing to drop, so /../x becomes /x.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string_view part : parts) {
        out += '/';
        out += part;
    }
    // Returns before the trailing slash is added, so a name such as / does not become two slashes.
    if (out.empty()) return "/";
    if (name.ends_with('/')) out += '/';
    return out;
}

std::string systemErrorText(int err) {
    char buf[256] = {};
    std::string text = errorText(::strerror_r(err, buf, sizeof buf), buf);
    if (text.empty()) text = "Unknown error " + std::to_string(err);
    // The cast keeps bytes from 80 up, as in translated UTF-8 messages, from counting as negative
    // and being trimmed as blanks.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
        text.pop_back();
    return text;
}

FileOps& FileOps::real() {
    static RealFileOps ops;
    return ops;
}

int RealFileOps::open(const char* path, int flags, mode_t mode, int& fd) {
    fd = ::open(path, flags, mode);
    return errnoOf(fd);
}
int RealFileOps::close(int fd) {
    return errnoOf(::close(fd));
}
int RealFileOps::fstat(int fd, struct stat* st) {
    return errnoOf(::fstat(fd, st));
}
int RealFileOps::lstat(const char* path, struct stat* st) {
    return errnoOf(::lstat(path, st));
}
int RealFileOps::read(int fd, void* buf, size_t count, size_t& done) {
    const ssize_t n = ::read(fd, buf, count);
    // A failure gives 0 rather than -1 turned into a huge size_t. A short count is passed on as it
    // is, so the caller has to continue from there.
    done = n > 0 ? static_cast<size_t>(n) : 0;
    return errnoOf(n);
}
int RealFileOps::write(int fd, const void* buf, size_t count, size_t& done) {
    const ssize_t n = ::write(fd, buf, count);
    done = n > 0 ? static_cast<size_t>(n) : 0;
    return errnoOf(n);
}
int RealFileOps::fsync(int fd) {
    return errnoOf(::fsync(fd));
}
int RealFileOps::fchmod(int fd, mode_t mode) {
    return errnoOf(::fchmod(fd, mode));
}
int RealFileOps::fchown(int fd, uid_t owner, gid_t group) {
    return errnoOf(::fchown(fd, owner, group));
}
int RealFileOps::accessWrite(const char* path) {
    return errnoOf(::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS));
}
int RealFileOps::getInodeFlags(int fd, int& flags) {
    return errnoOf(::ioctl(fd, FS_IOC_GETFLAGS, &flags));
}
namespace {

std::mt19937_64& randomSource() {
    static std::mt19937_64 random{std::random_device{}()};
    return random;
}

// Replaces the last six characters (the X's) by random letters and digits.
void randomizeTail(std::string& templ) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Callers check isTemplate first, as a string shorter than six would make the start wrap
    // round. The - 1 below leaves out the literal's closing null, so the index runs from 0 to 61.
    for (size_t i = templ.size() - 6; i < templ.size(); ++i)
        templ[i] = letters[randomSource()() % (sizeof letters - 1)];
}

bool isTemplate(const std::string& templ) {
    return templ.size() >= 6 && templ.ends_with("XXXXXX");
}

std::string folderOf(const std::string& path) {
    // A bare name gives ".", /name gives "/", and dir/name gives dir.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int RealFileOps::createTemp(std::string& templ, mode_t mode, bool unnamed, int& fd) {
    fd = -1;
    if (!isTemplate(templ)) return EINVAL;
    if (unnamed) {
        // O_TMPFILE takes the folder, not a file name. O_EXCL is left out on purpose: with it the
        // file could never be given a name by linkTemp.
        fd = ::open(folderOf(templ).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        return errnoOf(fd);
    }
    const std::string pattern = templ;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Each try starts from the untouched pattern. Only a name already taken is worth another
        // try; other errors end the loop at once, with templ holding the last name tried.
        templ = pattern;
        randomizeTail(templ);
        fd = ::open(templ.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return errnoOf(fd);
    }
    return EEXIST;
}

int RealFileOps::linkTemp(int fd, std::string& templ) {
    if (!isTemplate(templ)) return EINVAL;
    // Through /proc, which needs no privilege; without /proc, by the
    // descriptor itself, which needs CAP_DAC_READ_SEARCH.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const std::string pattern = templ;
    for (int attempt = 0; attempt < 100; ++attempt) {
        templ = pattern;
        randomizeTail(templ);
        // The /proc entry is a symbolic link, so it must be followed to link the open file instead
        // of the entry. linkat does not replace an existing name, which makes EEXIST the sign to
        // draw another.
        int rc = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, templ.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT)
            rc = ::linkat(fd, "", AT_FDCWD, templ.c_str(), AT_EMPTY_PATH);
        if (rc == 0 || errno != EEXIST) return errnoOf(rc);
    }
    return EEXIST;
}

int RealFileOps::rename(const char* from, const char* to) {
    return errnoOf(::rename(from, to));
}
int RealFileOps::unlink(const char* path) {
    return errnoOf(::unlink(path));
}

// The header spells these numbers out without including linux/fs.h; this stops the build if they
// differ from the kernel's.
static_assert(immutableFlag == FS_IMMUTABLE_FL && appendOnlyFlag == FS_APPEND_FL);

bool changeInodeFlags(const std::string& path, int set, int clear) {
    // Read-only, because an immutable file refuses to be opened for writing; O_NONBLOCK keeps a
    // FIFO without a writer from blocking the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // FS_IOC_SETFLAGS replaces the whole set, so the flags just read are carried along. A bit in
    // both set and clear ends up cleared.
    flags = (flags | set) & ~clear;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Moving a handle onto itself would otherwise close the descriptor it is meant to keep.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int FileHandle::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileHandle::reset() noexcept {
    if (fd_ < 0) return;
    // release() empties the handle before the close runs. Even if that fails the number is not
    // closed again, when it might already belong to another file.
    fileOps().close(release());
}

int FileHandle::close() noexcept {
    if (fd_ < 0) return 0;
    // Unlike reset(), hands on the error: some file systems report a failed write only at close. A
    // second call finds the handle empty and returns 0.
    return fileOps().close(release());
}

} // namespace quill::platform
