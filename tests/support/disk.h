#pragma once
// The system calls the tests and benchmarks make to set up a folder and to
// see what is in it, on raw byte names, so that names which are not valid
// text are made and seen as they are; the few other calls a test needs (a
// mount, a lock, a child program); and the bare system calls the benchmarks
// measure the program against. Each reports failure by its result, never by
// an assertion.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quill::testing {

// What readAll gives for a file it cannot open.
extern const std::string unreadable;

// The whole content of a file. Opened without blocking, so that a FIFO reads
// as empty instead of stalling the test.
std::string readAll(const std::string& path);

// Writes a file anew with these bytes, made as fopen makes it (0666 less the
// umask); false when it cannot. Opened without blocking, so that a FIFO with
// no reader fails instead of stalling the test.
bool writeFile(const std::string& path, const std::string& bytes);

// Makes a file that is not there yet (mode 0644) holding these bytes.
bool makeNewFile(const std::string& path, const std::string& bytes);

// What an entry shows after its name: "=bytes" (a file; "=<N bytes>" over
// 1 MiB), "/" (a folder), "@target" (a symbolic link), "|" (a FIFO, never
// opened) or "<gone>".
std::string entryShown(const std::string& path);

// The entries of a folder, one level: name -> entryShown; {"", "<unlistable>"}
// when it cannot be read.
std::map<std::string, std::string> folderEntries(const std::string& dir = ".");

// The names in dir that start with a dot (what a failed save might leave
// behind), sorted.
std::vector<std::string> hiddenEntries(const std::string& dir = ".");

// The current directory as the system spells it, byte for byte; empty when
// it has none.
std::string currentDir();

// Each true when done.
bool enterFolder(const std::string& path); // chdir
bool makeFolder(const std::string& path);  // mode 0755
bool makeSymlink(const std::string& target, const std::string& name);
bool makeHardLink(const std::string& existing, const std::string& name);
bool makeFifo(const std::string& path);    // mode 0644
bool removeEntry(const std::string& path); // a file, link or empty folder
bool removeTree(const std::string& path);  // a folder and all in it, whatever the names
bool setMode(const std::string& path, int mode);
bool setSize(const std::string& path, long long size); // sparse when it grows
// Sets the entry's times (not a link's target's) to this many seconds ago.
bool setModifiedAgo(const std::string& path, long long seconds);

// The permission bits of a file (followed through links), -1 when it is not there.
int modeOf(const std::string& path);

// The number of names (hard links) of an entry, -1 when it is not there.
int linkCount(const std::string& path);
// Whether two names are one file (device and inode, links not followed).
bool sameFile(const std::string& a, const std::string& b);

// Whether the effective user may read and write path.
bool canReadWrite(const std::string& path);

// A umask in force for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(int mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    int previous_;
};

// An exclusive lock (flock) on a file, held for the life of the object.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// Mounts a file system (mount(2)); false when refused (no privilege, no
// driver). unmountLazily takes it away even while it is in use.
bool mountFileSystem(const std::string& source, const std::string& target, const std::string& type,
                     const std::string& options = {});
void unmountLazily(const std::string& target);
bool unmount(const std::string& target);
// A power cut on the file system path is on (ext4, xfs): it is shut down
// at once, the changes only its memory holds lost; unmount it and mount it
// again to see what a reboot would find. False where it cannot be done.
bool cutPower(const std::string& path);
// Mounts folder `source` again at `target`, read-only there (a bind mount);
// false when refused.
bool bindMountReadOnly(const std::string& source, const std::string& target);
// Runs body in a child process that has become user and group `id` (no
// supplementary groups); its result is the child's exit status, -1 when the
// child could not be made or could not become that user.
int runInChildAs(unsigned id, const std::function<int()>& body);
// True for root, to whom alone mounts, loop devices and children as another
// user are open.
bool runningAsRoot();

// Whether a TCP server could listen on 127.0.0.1 at this port now: it binds
// there and lets go at once.
bool localPortFree(int port);
// Runs body in a child process that no mode lets by: as root under the
// nobody account (65534), as any other user under that user, whom a mode
// refuses as it refuses everyone. The child's exit status, -1 when no child
// could be had.
int runInUnprivilegedChild(const std::function<int()>& body);

// Runs a program (its path as bytes) with arguments; true when it exited
// with status 0, with what it printed on its standard output in out.
bool runProgram(const std::string& path, const std::vector<std::string>& args, std::string& out);

// The names in a folder as readdir gives them, "." and ".." left out; empty
// when it cannot be read.
std::vector<std::string> folderNames(const std::string& dir);

// Whether the effective user may write into path.
bool canWrite(const std::string& path);

// The magic number of the file system path is on (statfs), 0 when unknown.
unsigned long fileSystemMagic(const std::string& path);
inline constexpr unsigned long tmpfsMagic = 0x01021994;

// The benchmarks' yardsticks, what any program has to do at least. The image
// files of a folder by the plainest listing: readdir with d_type, a ".jpg" or
// ".tif" suffix check, a strcasecmp sort.
std::vector<std::string> plainImageListing(const std::string& dir);

// A folder held open, for the rename yardstick: a loop of
// renameat2(RENAME_NOREPLACE) on its descriptor.
class OpenFolder {
public:
    explicit OpenFolder(const std::string& path);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    bool isOpen() const { return fd_ >= 0; }
    // Renames from[k] to to[k] in turn; the first name that fails, empty when none.
    std::string renameAllNoReplace(const std::vector<std::string>& from,
                                   const std::vector<std::string>& to) const;
    // Writes out the changes of its file system (syncfs).
    void syncFileSystem() const;

private:
    int fd_;
};

// The process's peak resident set (getrusage), in KiB, and the processor
// time it has taken so far, user and system, in seconds.
long peakResidentKiB();
double cpuSeconds();

// The size of a memory page, in KiB.
long pageKiB();

// What this process holds open: the targets of its file descriptors.
std::multiset<std::string> openFileTargets();

} // namespace quill::testing
