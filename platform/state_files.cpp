#include "platform/state_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quill::platform {
namespace {

int errnoOf(long result) {
    return result < 0 ? errno : 0;
}

std::int64_t nanoseconds(const struct statx_timestamp& t) {
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

int lookUpOne(const char* name, FileId& id) {
    struct statx st;
    // Not AT_STATX_DONT_SYNC, though it would spare a share a round trip:
    // with it the undo took the batch's own files on a FAT card for others.
    if (::statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW,
                STATX_INO | STATX_BTIME | STATX_MTIME | STATX_CTIME | STATX_SIZE, &st) != 0)
        return errno;
    id = FileId{};
    id.device = (std::uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor;
    id.inode = st.stx_ino;
    id.born = (st.stx_mask & STATX_BTIME) ? nanoseconds(st.stx_btime) : 0;
    id.changed = (st.stx_mask & STATX_CTIME) ? nanoseconds(st.stx_ctime) : 0;
    id.modified = (st.stx_mask & STATX_MTIME) ? nanoseconds(st.stx_mtime) : 0;
    id.size = (st.stx_mask & STATX_SIZE) ? st.stx_size : 0;
    return 0;
}

// Writes all of bytes, going on after a short write.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// The folders of path, made where missing (0700, as the user's own state).
int makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) return 0;
    }
}

} // namespace

int entryId(const std::string& name, FileId& id) {
    return lookUpOne(name.c_str(), id);
}

int contentPrint(const std::string& name, std::uint64_t& print) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    constexpr size_t part = 4096;
    struct stat st;
    char buf[2 * part];
    size_t got = 0;
    int err = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (!err && !S_ISREG(st.st_mode)) err = EINVAL;
    const auto readAt = [&](off_t at, size_t n) {
        while (!err && n > 0) {
            const ssize_t r = ::pread(fd, buf + got, n, at);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) err = errno;
            if (r <= 0) return;
            got += static_cast<size_t>(r);
            at += r;
            n -= static_cast<size_t>(r);
        }
    };
    if (!err) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        readAt(0, part);
        std::uint64_t wanted = std::min<std::uint64_t>(size, part);
        if (size > part) {
            const std::uint64_t tail =
                std::max<std::uint64_t>(part, size - std::min(size, std::uint64_t{part}));
            readAt(static_cast<off_t>(tail), part);
            wanted += size - tail;
        }
        // sshfs answers a read its dying session cut short with fewer bytes,
        // not an error: no print of the file. FUSE took the short read for
        // the file's end and made its size that: asked of the share anew.
        if (!err && got < wanted) {
            err = EIO;
            struct statx again;
            ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &again);
        }
        std::uint64_t h = 14695981039346656037ull ^ size;
        for (size_t i = 0; i < got; ++i) {
            h ^= static_cast<unsigned char>(buf[i]);
            h *= 1099511628211ull;
        }
        print = h == 0 ? 1 : h;
    }
    ::close(fd);
    return err;
}

int folderId(FileId& id) {
    if (const int err = lookUpOne(".", id)) return err;
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    int generation = 0;
    if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0)
        id.generation = static_cast<std::uint32_t>(generation);
    ::close(fd);
    return 0;
}

bool inodesKept() {
    struct statfs st;
    if (::statfs(".", &st) != 0) return false;
    // FUSE numbers files as the share does; FAT and exFAT number a file by
    // where its entry lies, so a rename or a file dropped from the cache
    // gives it another number.
    constexpr long fuseMagic = 0x65735546, fatMagic = 0x4d44, exfatMagic = 0x2011BAB0;
    const long type = static_cast<long>(st.f_type);
    return type != fuseMagic && type != fatMagic && type != exfatMagic;
}

std::vector<FileId> entryIds(const std::vector<std::string>& names) {
    return EntryLookups(names).take();
}

struct EntryLookups::Shared {
    // Names are taken this many at a time: a thread that waits long (a slow
    // server, a busy machine) holds up no names but its own few.
    static constexpr size_t block = 16;
    const std::vector<std::string>& names;
    std::vector<FileId> ids;
    // Each block's ids are all in.
    std::unique_ptr<std::atomic<bool>[]> done;
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;

    explicit Shared(const std::vector<std::string>& n)
        : names(n), ids(n.size()), done(new std::atomic<bool>[n.size() / block + 1]) {
        for (size_t b = 0; b <= n.size() / block; ++b)
            done[b].store(false, std::memory_order_relaxed);
    }
    // Looks up the next block of names; false when none is left.
    bool workOne() {
        const size_t from = next.fetch_add(block, std::memory_order_relaxed);
        if (from >= names.size()) return false;
        for (size_t k = from; k < std::min(names.size(), from + block); ++k)
            lookUpOne(names[k].c_str(), ids[k]);
        done[from / block].store(true, std::memory_order_release);
        return true;
    }
    void work() {
        while (workOne()) {
        }
    }
    void join() {
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
    }
};

EntryLookups::EntryLookups(const std::vector<std::string>& names)
    : shared_(std::make_unique<Shared>(names)) {
    // On a share each lookup waits for a round trip of its own: sixteen in
    // flight make that wait a sixteenth, whatever the cores. On a local disk
    // a thread costs about what 64 lookups do. A short list is looked up by
    // one thread while the caller goes on.
    constexpr size_t perThread = 64;
    const size_t threads = std::clamp<size_t>(names.size() / perThread, 1, 16);
    shared_->threads.reserve(threads);
    try {
        for (size_t t = 0; t < threads; ++t)
            shared_->threads.emplace_back([s = shared_.get()] { s->work(); });
    } catch (const std::system_error&) {
        // No more threads to be had: those there and the caller do it all.
    }
}

EntryLookups::~EntryLookups() {
    shared_->next = shared_->names.size();
    shared_->join();
}

std::vector<FileId>
EntryLookups::take(const std::function<void(const std::vector<FileId>&, size_t, size_t)>& ready) {
    Shared& s = *shared_;
    const size_t n = s.names.size();
    for (size_t handed = 0; ready && handed < n;) {
        size_t upTo = handed;
        while (upTo < n && s.done[upTo / Shared::block].load(std::memory_order_acquire))
            upTo = std::min(n, upTo + Shared::block);
        if (upTo > handed) {
            ready(s.ids, handed, upTo);
            handed = upTo;
        } else if (!s.workOne()) {
            // The last names are being looked up by the other threads.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    // The caller, done with its own work, takes names too.
    s.work();
    s.join();
    return std::move(s.ids);
}

struct LookAhead::Shared {
    const std::vector<std::string>& names;
    std::vector<size_t> order;
    size_t ahead;
    std::vector<FileId> ids;
    std::vector<int> errors;
    std::atomic<size_t> looked{0}, used{0};
    // A side that sleeps says so first, and the other wakes it only then:
    // a wake for every name cost as much as the lookups on a local disk.
    std::atomic<bool> lookerAsleep{false}, callerAsleep{false};
    // The looker, once `ahead` names in front, sleeps until the caller has
    // taken this many: a wake for every ahead / 2 names.
    std::atomic<size_t> wakeLookerAt{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    // Sleeps while `value` is below `until` (or at most `until` for the
    // caller), having said so in `asleep`; the other side stores, then looks
    // at `asleep` (both in one total order), so no wake is lost.
    static void sleepBelow(std::atomic<size_t>& value, size_t until, std::atomic<bool>& asleep,
                           const std::atomic<bool>& stop) {
        for (;;) {
            if (value.load() >= until || stop.load()) return;
            asleep.store(true);
            const size_t now = value.load();
            if (now < until && !stop.load()) value.wait(now);
            asleep.store(false);
        }
    }
};

LookAhead::LookAhead(const std::vector<std::string>& names, std::vector<size_t> order, size_t ahead)
    : shared_(new Shared{names,
                         std::move(order),
                         std::max<size_t>(ahead, 2),
                         {},
                         {},
                         {},
                         {},
                         {},
                         {},
                         {},
                         {},
                         {}}) {
    Shared& s = *shared_;
    s.ids.resize(s.order.size());
    s.errors.resize(s.order.size());
    // Each side waits for the other asleep: on a share a move or a lookup
    // takes milliseconds, which a spinning wait would spend on a processor.
    s.thread = std::thread([&s] {
        for (size_t i = 0; i < s.order.size(); ++i) {
            if (i >= s.used.load() + s.ahead) {
                const size_t resume = i - s.ahead / 2;
                s.wakeLookerAt.store(resume);
                Shared::sleepBelow(s.used, resume, s.lookerAsleep, s.stop);
            }
            if (s.stop.load()) return;
            s.errors[i] = lookUpOne(s.names[s.order[i]].c_str(), s.ids[i]);
            s.looked.store(i + 1);
            if (s.callerAsleep.load()) s.looked.notify_one();
        }
    });
}

LookAhead::~LookAhead() {
    Shared& s = *shared_;
    s.stop.store(true);
    // Wakes the lookups if they wait for the caller.
    s.used.store(s.order.size());
    s.used.notify_one();
    s.thread.join();
}

int LookAhead::at(size_t i, FileId& id) {
    Shared& s = *shared_;
    s.used.store(i);
    if (s.lookerAsleep.load() && i >= s.wakeLookerAt.load()) s.used.notify_one();
    Shared::sleepBelow(s.looked, i + 1, s.callerAsleep, s.stop);
    id = s.ids[i];
    return s.errors[i];
}

std::vector<int> entryErrors(const std::vector<std::string>& paths, int waitMs) {
    // Shared with the lookups, which may outlive the wait.
    struct Shared {
        std::mutex mutex;
        std::condition_variable answered;
        std::vector<int> errors;
        std::vector<bool> done;
        size_t left = 0;
    };
    const auto shared = std::make_shared<Shared>();
    shared->errors.assign(paths.size(), ETIMEDOUT);
    shared->done.assign(paths.size(), false);
    shared->left = paths.size();
    for (size_t i = 0; i < paths.size(); ++i) {
        const auto look = [shared, i, path = paths[i]] {
            FileId id;
            const int err = lookUpOne(path.c_str(), id);
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->errors[i] = err;
            shared->done[i] = true;
            if (--shared->left == 0) shared->answered.notify_all();
        };
        try {
            std::thread(look).detach();
        } catch (const std::system_error&) {
            look(); // no thread to be had: here, then
        }
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->answered.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [&] { return shared->left == 0; });
    std::vector<int> out = shared->errors;
    for (size_t i = 0; i < out.size(); ++i)
        if (!shared->done[i]) out[i] = ETIMEDOUT;
    return out;
}

int removeName(const std::string& name) {
    return errnoOf(::unlinkat(AT_FDCWD, name.c_str(), 0));
}

std::string stateFolderPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is to be ignored, as the base directories' rules say.
    if (state && state[0] == '/') return std::string(state) + "/quill-renamer";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/quill-renamer";
    return {};
}

StateFolder::StateFolder(bool make) {
    const std::string path = stateFolderPath();
    if (path.empty()) {
        error_ = ENOENT;
        return;
    }
    if (make && (error_ = makeFolders(path))) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        error_ = errno;
    } else if (st.st_uid != ::geteuid()) {
        // Someone else's folder would let them read or change its undo journal.
        error_ = EPERM;
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd_, 0700) != 0) {
        error_ = errno;
    }
    if (error_) {
        ::close(fd_);
        fd_ = -1;
    }
}

StateFolder::~StateFolder() {
    cancelSynced();
    if (fd_ >= 0) ::close(fd_);
}

int StateFolder::writeSynced(const std::string& name, std::string_view bytes) {
    int err = beginSynced(name);
    if (!err) err = addSynced(bytes);
    if (!err) err = endSynced(name);
    return err;
}

int StateFolder::beginSynced(const std::string& name) {
    if (error_) return error_;
    cancelSynced();
    const std::string temp = name + ".tmp";
    ::unlinkat(fd_, temp.c_str(), 0);
    writing_ =
        ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (writing_ < 0) return errno;
    writingName_ = temp;
    return 0;
}

int StateFolder::addSynced(std::string_view bytes) {
    if (writing_ < 0) return EBADF;
    return writeAll(writing_, bytes);
}

int StateFolder::endSynced(const std::string& name) {
    if (writing_ < 0) return EBADF;
    int err = errnoOf(::fdatasync(writing_));
    if (const int closed = errnoOf(::close(writing_)); !err) err = closed;
    writing_ = -1;
    if (!err) err = errnoOf(::renameat(fd_, writingName_.c_str(), fd_, name.c_str()));
    // The new name lasts a power cut too.
    if (!err) err = errnoOf(::fsync(fd_));
    if (err) ::unlinkat(fd_, writingName_.c_str(), 0);
    writingName_.clear();
    return err;
}

void StateFolder::cancelSynced() {
    if (writing_ < 0) return;
    ::close(writing_);
    writing_ = -1;
    ::unlinkat(fd_, writingName_.c_str(), 0);
    writingName_.clear();
}

int StateFolder::append(const std::string& name, std::string_view bytes) {
    if (error_) return error_;
    const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = writeAll(fd, bytes);
    if (const int closed = errnoOf(::close(fd)); !err) err = closed;
    return err;
}

int StateFolder::read(const std::string& name, size_t limit, std::string& bytes) {
    bytes.clear();
    if (error_) return error_;
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return EPERM;
    bytes.resize(std::min(limit, static_cast<size_t>(st.st_size)));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return 0;
}

int StateFolder::age(const std::string& name, double& seconds) {
    if (error_) return error_;
    struct stat st;
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    seconds = static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) +
              static_cast<double>(now.tv_nsec - st.st_mtim.tv_nsec) * 1e-9;
    return 0;
}

int StateFolder::rename(const std::string& from, const std::string& to) {
    if (error_) return error_;
    return errnoOf(::renameat(fd_, from.c_str(), fd_, to.c_str()));
}

int StateFolder::remove(const std::string& name) {
    if (error_) return error_;
    return errnoOf(::unlinkat(fd_, name.c_str(), 0));
}

std::vector<std::string> StateFolder::names() {
    std::vector<std::string> out;
    if (error_) return out;
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") out.emplace_back(name);
    }
    ::closedir(dir);
    return out;
}

} // namespace quill::platform
