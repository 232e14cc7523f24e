#pragma once
// What is on disk, as the tests compare it: whole files, folders and folder
// trees as text, and the removal of a folder whatever names it holds. Plain system calls on
// raw byte names, so that names which are not valid text are seen as they are.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace quill::testing {

// What readAll gives for a file it cannot open.
inline const std::string unreadable = "<unreadable>";

// The whole content of a file. Opened without blocking, so that a FIFO reads
// as empty instead of stalling the test.
inline std::string readAll(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return unreadable;
    char buf[65536];
    ssize_t got;
    while ((got = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(got));
    ::close(fd);
    return out;
}

// Writes a file anew with these bytes, made as fopen makes it (0666 less the
// umask); false when it cannot. Opened without blocking, so that a FIFO with
// no reader fails instead of stalling the test.
inline bool writeFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    return ::close(fd) == 0 && done == bytes.size();
}

// What an entry shows after its name: "=bytes" (a file; "=<N bytes>" over
// 1 MiB), "/" (a folder), "@target" (a symbolic link), "|" (a FIFO, never
// opened) or "<gone>".
inline std::string entryShown(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "<gone>";
    if (S_ISDIR(st.st_mode)) return "/";
    if (S_ISFIFO(st.st_mode)) return "|";
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        const ssize_t len = ::readlink(path.c_str(), target, sizeof target);
        return "@" + std::string(target, len > 0 ? size_t(len) : 0);
    }
    if (st.st_size > 1 << 20) return "=<" + std::to_string(st.st_size) + " bytes>";
    return "=" + readAll(path);
}

// The entries of a folder, one level: name -> entryShown; {"", "<unlistable>"}
// when it cannot be read.
inline std::map<std::string, std::string> folderEntries(const std::string& dir = ".") {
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

// The entries of a folder as sorted "name" + entryShown lines, so that two
// listings compare equal only when nothing was lost, changed or made.
inline std::vector<std::string> entries(const std::string& dir = ".") {
    std::vector<std::string> out;
    for (const auto& [name, shown] : folderEntries(dir))
        out.push_back(name + shown);
    return out;
}

// Appends everything under dir as entries() lines, each path after prefix;
// a folder's entries follow it as "path/child...".
inline void listInto(const std::string& dir, const std::string& prefix,
                     std::vector<std::string>& out) {
    for (const auto& [name, shown] : folderEntries(dir)) {
        out.push_back(prefix + name + shown);
        if (shown == "/") listInto(dir + "/" + name, prefix + name + "/", out);
    }
}

// The tree under dir as sorted listInto lines: two snapshots compare equal
// only if no file was lost, doubled, changed or made.
inline std::vector<std::string> snapshot(const std::string& dir = ".") {
    std::vector<std::string> out;
    listInto(dir, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

// The names in dir that start with a dot (what a failed save might leave
// behind), sorted.
inline std::vector<std::string> hiddenEntries(const std::string& dir = ".") {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name[0] == '.') out.push_back(name);
    }
    if (d) ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// The current directory as the system spells it, byte for byte.
inline std::string currentDir() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Removes a folder and all in it, also names that QDir cannot spell.
inline bool removeTree(const std::string& path) {
    return ::nftw(
               path.c_str(),
               [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
               FTW_DEPTH | FTW_PHYS) == 0;
}

} // namespace quill::testing
