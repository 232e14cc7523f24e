#include "platform/dir_listing.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
                fd = previous;
                ::closedir(dir);
            }
        } reading{dir, readingFd_, readingFd_};
        readingFd_ = ::dirfd(dir);
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) return errno == 0 ? ReadingEnd::complete() : ReadingEnd::broken(errno);
            visit(entry->d_name, typeOf(entry->d_type));
        }
    }

    bool isDirectory(std::string_view name) override {
        const std::string path(name);
        struct stat st {};
        if (::fstatat(readingFd_, path.c_str(), &st, 0) != 0) return false;
        return S_ISDIR(st.st_mode);
    }

private:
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

    int readingFd_ = AT_FDCWD;
};

} // namespace

DirectorySystem& DirectorySystem::real() {
    static RealDirectorySystem system;
    return system;
}

} // namespace quill::platform
