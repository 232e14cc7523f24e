/*
 * Reads the current directory through POSIX calls and finds out which of its entries are
 * directories. A reading hands each name to the visitor with a type taken from d_type alone; what
 * stays unresolved is settled by a stat, one name at a time or in a batch spread over threads. A
 * thread-local descriptor ties single questions to the reading in progress on that thread; outside
 * a reading they go to the process's current directory. The batch uses the current directory too,
 * so it has to run before that changes.
 */
#include "platform/dir_listing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quill::platform {
namespace {

class RealDirectorySystem final : public DirectorySystem {
public:
    int changeDirectory(const std::string& path) override {
        return ::chdir(path.c_str()) == 0 ? 0 : errno;
    }

    ReadingEnd readCurrentDirectory(const EntryVisitor& visit) override {
        DIR* dir = ::opendir(".");
        if (!dir) return ReadingEnd::refused(errno);
        // Closes the directory and ends the reading also when visit throws.
        struct Reading {
            DIR* dir;
            int& fd;
            int previous;
            ~Reading() {
                // Puts back the value found at the start, not AT_FDCWD, so a reading begun inside
                // visit leaves the outer one's descriptor in force.
                fd = previous;
                ::closedir(dir);
            }
        } reading{dir, readingFd_, readingFd_};
        readingFd_ = ::dirfd(dir);
        for (;;) {
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart. It is cleared before each call because visit may have left a value in it.
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) return errno == 0 ? ReadingEnd::complete() : ReadingEnd::broken(errno);
            visit(entry->d_name, typeOf(entry->d_type));
        }
    }

    bool isDirectory(std::string_view name) override {
        const std::string path(name);
        return isDirectoryAt(readingFd_, path.c_str());
    }

    std::vector<char> lookUpDirectories(const std::vector<std::string>& names,
                                        Progress* progress) override {
        // One char per name lets threads write neighbouring results without a lock; the packed
        // bits of vector<bool> would share bytes.
        std::vector<char> directory(names.size(), 0);
        // Each look-up of a share waits for its own round trip: many in
        // flight at once make the wait one round trip per batch of them. A
        // local disk answers at once, where threads would only cost.
        const size_t threads = std::min<size_t>(lookUpsInFlight, names.size() / 8);
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t i; (i = next.fetch_add(1)) < names.size();) {
                if (stopRequested(progress)) return;
                // Asks against AT_FDCWD because readingFd_ is thread-local: a pool thread would
                // not see the caller's.
                directory[i] = isDirectoryAt(AT_FDCWD, names[i].c_str());
                if (progress) progress->advance();
            }
        };
        std::vector<std::thread> pool;
        // The caller is the first worker, so the pool holds one fewer: 15 names start no thread,
        // 20 start one, 128 or more start 15.
        for (size_t t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
        for (std::thread& t : pool)
            t.join();
        return directory;
    }

private:
    static constexpr size_t lookUpsInFlight = 16;

    static bool isDirectoryAt(int fd, const char* path) {
        struct stat st {};
        if (::fstatat(fd, path, &st, 0) != 0) return false;
        return S_ISDIR(st.st_mode);
    }

    static EntryType typeOf(unsigned char type) {
        switch (type) {
        case DT_DIR:
            return EntryType::directory;
        case DT_LNK:
        case DT_UNKNOWN:
            return EntryType::unresolved;
        default:
            return EntryType::file;
        }
    }

    // The directory being read, on the thread that reads it.
    static thread_local int readingFd_;
};

thread_local int RealDirectorySystem::readingFd_ = AT_FDCWD;

} // namespace

std::vector<char> DirectorySystem::lookUpDirectories(const std::vector<std::string>& names,
                                                     Progress* progress) {
    std::vector<char> directory(names.size(), 0);
    for (size_t i = 0; i < names.size() && !stopRequested(progress); ++i) {
        directory[i] = isDirectory(names[i]);
        if (progress) progress->advance();
    }
    return directory;
}

DirectorySystem& DirectorySystem::real() {
    static RealDirectorySystem system;
    return system;
}

} // namespace quill::platform
