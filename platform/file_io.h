#pragma once
// The file calls behind loading and saving a text file (text_files.h), the
// full path and the system's error text for messages. Every call goes through
// FileOps, so a test can install a fake that fails a chosen step (a full disk,
// a failed fsync) with ScopedFake<FileOps> (seam.h).
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/seam.h"

namespace quill::platform {

// The name made absolute against the current directory and normalised by its
// text alone ("." and ".." segments, repeated slashes); links are not resolved.
std::string fullPathName(std::string_view name);

// The system's text for an errno value, without trailing blanks, control
// characters or full stops.
std::string systemErrorText(int err);

// The POSIX calls, each returning 0 or the errno of its failure; what a call
// gives (a descriptor, a count) goes to its last parameter.
class FileOps {
public:
    virtual ~FileOps() = default;
    static FileOps& real();
    virtual int open(const char* path, int flags, mode_t mode, int& fd) = 0;
    virtual int close(int fd) = 0;
    virtual int fstat(int fd, struct stat* st) = 0;
    virtual int lstat(const char* path, struct stat* st) = 0;
    // done: the bytes read (0 at the end of the file) or written.
    virtual int read(int fd, void* buf, size_t count, size_t& done) = 0;
    virtual int write(int fd, const void* buf, size_t count, size_t& done) = 0;
    virtual int fsync(int fd) = 0;
    virtual int fchmod(int fd, mode_t mode) = 0;
    virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
    virtual int accessWrite(const char* path) = 0;     // write access for the effective user
    virtual int getInodeFlags(int fd, int& flags) = 0; // FS_IOC_GETFLAGS
    // Creates the new file of a save for templ ("dir/.name.XXXXXX"), mode
    // filtered by the umask. Unnamed: a file without a name in templ's folder
    // (O_TMPFILE), templ left as it is; fails with EOPNOTSUPP (or EISDIR,
    // EINVAL) where the file system has none. Named: a new file (O_EXCL) named
    // by templ with its last six 'X' replaced, templ holding the name taken.
    virtual int createTemp(std::string& templ, mode_t mode, bool unnamed, int& fd) = 0;
    // Gives an unnamed file the name templ with its last six 'X' replaced;
    // templ holds the name taken.
    virtual int linkTemp(int fd, std::string& templ) = 0;
    virtual int rename(const char* from, const char* to) = 0;
    virtual int unlink(const char* path) = 0;
};

// The system's own calls; fakes derive from it and override the step they fail.
class RealFileOps : public FileOps {
public:
    int open(const char* path, int flags, mode_t mode, int& fd) override;
    int close(int fd) override;
    int fstat(int fd, struct stat* st) override;
    int lstat(const char* path, struct stat* st) override;
    int read(int fd, void* buf, size_t count, size_t& done) override;
    int write(int fd, const void* buf, size_t count, size_t& done) override;
    int fsync(int fd) override;
    int fchmod(int fd, mode_t mode) override;
    int fchown(int fd, uid_t owner, gid_t group) override;
    int accessWrite(const char* path) override;
    int getInodeFlags(int fd, int& flags) override;
    int createTemp(std::string& templ, mode_t mode, bool unnamed, int& fd) override;
    int linkTemp(int fd, std::string& templ) override;
    int rename(const char* from, const char* to) override;
    int unlink(const char* path) override;
};

// The calls in use: the real ones unless a test installed others.
inline FileOps& fileOps() {
    return calls<FileOps>();
}

// An open file descriptor, closed through fileOps() when it goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept;
    void reset() noexcept;
    // Closes now and reports the result: 0 or the errno.
    int close() noexcept;

private:
    int fd_ = -1;
};

// Inode attributes such as immutable or append-only (FS_IOC_SETFLAGS): set,
// then cleared. False where the file system has none. For tests that make a
// file no save may replace.
bool changeInodeFlags(const std::string& path, int set, int clear);
inline constexpr int immutableFlag = 0x00000010;  // FS_IMMUTABLE_FL
inline constexpr int appendOnlyFlag = 0x00000020; // FS_APPEND_FL

} // namespace quill::platform
