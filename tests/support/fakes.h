#pragma once
// The fakes the tests install in place of the system (ScopedFake, seam.h):
// a mover that plays a file system's limits and fails a chosen step of a
// chosen pair, a directory system that counts, refuses or makes up a
// reading, and file calls that fail one step of a load or a save. Each
// passes what it does not fake to the real calls.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dir_listing.h"
#include "platform/file_io.h"
#include "platform/move_file.h"

namespace quill::testing {

// The system's own mover with one file system's limits played over it, every
// step still made for real on the disk; and, when asked, one step of one pair
// failing.
class FakeMover : public platform::FileMover {
public:
    // The file system played: its own no-replace rename, or without
    // RENAME_NOREPLACE (the flag refused, or no such call: the hard link is
    // taken), or without hard links either (the checked rename is taken).
    enum Mode { native, flagRefused, noCall, noLinks, noLinksOp, modeCount };
    static const char* modeName(int mode) {
        static const char* names[] = {"native", "flag refused", "no renameat2", "no hard links",
                                      "no hard links (EOPNOTSUPP)"};
        return names[mode];
    }

    // The step that fails: the whole move (fails with a Windows error number,
    // nothing reaches the system), the no-replace rename, the hard link, the
    // first removal of the old name after the link (the link taken back after
    // it is real), or the checked rename.
    enum class Step { none, move, renameNoReplace, link, unlink, rename };

    explicit FakeMover(int mode = native) : mode_(mode) {}
    // Fails `step` of the pair at index `pair` (counting from 0) with `error`:
    // an errno value, or for Step::move the Windows error number.
    FakeMover(int mode, Step step, int pair, int error)
        : mode_(mode), step_(step), failAt_(pair), error_(error) {}

    int calls = 0;                  // moves asked for
    std::vector<std::string> pairs; // "old>new" of every move asked for, in order
    int links = 0;                  // hard links tried
    int plainRenames = 0;           // checked renames tried
    // Stands in for the next removal of a name, once, when set.
    std::function<int(const char*)> unlinkOld;

    int moveFile(const std::string& from, const std::string& to) override {
        ++calls;
        pairs.push_back(from + ">" + to);
        unlinkFailed_ = false;
        if (failing(Step::move)) return error_;
        return FileMover::moveFile(from, to);
    }

protected:
    int sysRenameNoReplace(const char* from, const char* to) override {
        if (mode_ == flagRefused || mode_ == noLinks || mode_ == noLinksOp) return EINVAL;
        if (mode_ == noCall) return ENOSYS;
        if (failing(Step::renameNoReplace)) return error_;
        return FileMover::sysRenameNoReplace(from, to);
    }
    int sysLink(const char* from, const char* to) override {
        ++links;
        if (mode_ == noLinks) return EPERM;
        if (mode_ == noLinksOp) return EOPNOTSUPP;
        if (failing(Step::link)) return error_;
        return FileMover::sysLink(from, to);
    }
    int sysUnlink(const char* name) override {
        if (unlinkOld) return std::exchange(unlinkOld, nullptr)(name);
        if (failing(Step::unlink) && !unlinkFailed_) {
            unlinkFailed_ = true;
            return error_;
        }
        return FileMover::sysUnlink(name);
    }
    int sysRename(const char* from, const char* to) override {
        ++plainRenames;
        if (failing(Step::rename)) return error_;
        return FileMover::sysRename(from, to);
    }

private:
    bool failing(Step step) const { return step_ == step && calls == failAt_ + 1; }
    int mode_;
    Step step_ = Step::none;
    int failAt_ = -1;
    int error_ = 0;
    bool unlinkFailed_ = false;
};

// Passes every directory call to the real system and counts them, or stands
// in for it: a refused change of directory, a reading of made-up entries that
// is refused, breaks with an error after some of them, or ends with an
// exception.
class FakeDirectory : public platform::DirectorySystem {
public:
    int changeDirectory(const std::string& path) override {
        ++changes;
        return changeError ? changeError : real().changeDirectory(path);
    }
    platform::ReadingEnd readCurrentDirectory(const platform::EntryVisitor& visit) override {
        ++reads;
        const platform::ReadingEnd end = read(visit);
        if (afterReading) afterReading();
        return end;
    }
    bool isDirectory(std::string_view name) override {
        ++lookUps;
        return fake ? false : real().isDirectory(name);
    }
    std::vector<char> lookUpDirectories(const std::vector<std::string>& names,
                                        platform::Progress* progress) override {
        if (fake) return DirectorySystem::lookUpDirectories(names, progress);
        lookUps += int(names.size());
        return real().lookUpDirectories(names, progress);
    }

    int changes = 0;
    int reads = 0;
    int lookUps = 0;      // entries whose type was asked
    int changeError = 0;  // errno of every change of directory, 0: made for real
    bool fake = false;    // read `entries` instead of the real directory
    bool untyped = false; // tell no entry's type, as some shares do
    std::vector<std::string> entries;
    int refuseError = 0;
    int breakError = 0;
    size_t breakAfter = 0; // entries visited before the break
    bool throwAtEnd = false;
    std::function<void()> afterReading; // called when a reading has ended

private:
    static DirectorySystem& real() { return DirectorySystem::real(); }
    platform::ReadingEnd read(const platform::EntryVisitor& visit) {
        const platform::EntryVisitor typed =
            untyped ? platform::EntryVisitor([&](std::string_view name, platform::EntryType) {
                visit(name, platform::EntryType::unresolved);
            })
                    : visit;
        if (!fake) return real().readCurrentDirectory(typed);
        if (refuseError) return platform::ReadingEnd::refused(refuseError);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (breakError && i == breakAfter) return platform::ReadingEnd::broken(breakError);
            typed(entries[i], platform::EntryType::file);
        }
        if (throwAtEnd) throw std::runtime_error("reading broke");
        return breakError ? platform::ReadingEnd::broken(breakError)
                          : platform::ReadingEnd::complete();
    }
};

// The real file calls, except one step of a load or a save that fails: of
// every file, or only of the one named (its reading; the new file of its save
// and the rename over it). The step fails before it is done, or, as a share
// whose answer is lost does, after it was done.
class FaultyOps : public platform::RealFileOps {
public:
    // A load's step, "read", and a save's, in their order: "lstat" (of the old
    // file; of a temporary left by an earlier save), "create" (the new file),
    // "write", "mode" (fchmod), "sync" (fsync of the new file), "name" (of an
    // unnamed new file), "close", "rename", "folder sync" (of the folder after
    // the renames, for all files at once) and "unlink" (of a temporary).
    enum class Step {
        none,
        read,
        lstat,
        create,
        write,
        mode,
        sync,
        name,
        close,
        rename,
        folderSync,
        unlink
    };
    static Step stepNamed(std::string_view name) {
        static const std::pair<std::string_view, Step> names[] = {{"", Step::none},
                                                                  {"read", Step::read},
                                                                  {"lstat", Step::lstat},
                                                                  {"create", Step::create},
                                                                  {"write", Step::write},
                                                                  {"mode", Step::mode},
                                                                  {"sync", Step::sync},
                                                                  {"name", Step::name},
                                                                  {"close", Step::close},
                                                                  {"rename", Step::rename},
                                                                  {"folder sync", Step::folderSync},
                                                                  {"unlink", Step::unlink}};
        for (const auto& [n, step] : names)
            if (n == name) return step;
        throw std::invalid_argument("no such step: " + std::string(name));
    }

    FaultyOps() = default;
    FaultyOps(std::string_view failing, int err, std::string name = {}, bool afterDoing = false)
        : step(stepNamed(failing)), error(err), file(std::move(name)), after(afterDoing) {}

    Step step = Step::none;
    int error = EIO;          // the errno of the failure
    std::string file;         // the file whose step fails; empty: every file
    bool after = false;       // the step is done, then answers the error (a close always is)
    bool unlinkFails = false; // every removal of the file's temporaries fails as well
    int goodWrites = 0;       // writes of a new file that go through before one fails
    size_t maxWrite = 0;      // when set, a write of a new file takes at most this many bytes
    bool noUnnamed = false;   // a file system without unnamed files
    bool noLinks = false;     // ... or without the links that name them
    bool struck = false;      // whether the step failed
    size_t bytesRead = 0;     // what the reads returned
    std::vector<std::string> unlinked; // what was removed, in order
    int opens = 0;                     // opens of the file (or its temporaries)

    int open(const char* path, int flags, mode_t mode, int& fd) override {
        const int err = RealFileOps::open(path, flags, mode, fd);
        if (concerns(path)) ++opens;
        if (err == 0 && concerns(path)) opened_.insert(fd);
        return err;
    }
    int read(int fd, void* buf, size_t count, size_t& done) override {
        if (step == Step::read && opened_.count(fd)) return fail(done);
        const int err = RealFileOps::read(fd, buf, count, done);
        bytesRead += done;
        return err;
    }
    int lstat(const char* path, struct stat* st) override {
        if (step == Step::lstat && concerns(path)) {
            if (after) RealFileOps::lstat(path, st);
            return fail();
        }
        return RealFileOps::lstat(path, st);
    }
    int createTemp(std::string& templ, mode_t mode, bool unnamed, int& fd) override {
        fd = -1;
        const bool mine = concerns(templ);
        if (mine && step == Step::create && !after) return fail();
        if (unnamed && noUnnamed) return EOPNOTSUPP;
        const int err = RealFileOps::createTemp(templ, mode, unnamed, fd);
        if (err == 0 && mine && step == Step::create) {
            // Made, but the descriptor never reaches the caller.
            RealFileOps::close(fd);
            fd = -1;
            return fail();
        }
        if (err == 0 && mine) {
            made_.insert(fd);
            writes_ = 0;
        }
        return err;
    }
    int write(int fd, const void* buf, size_t count, size_t& done) override {
        if (!made_.count(fd)) return RealFileOps::write(fd, buf, count, done);
        const size_t piece = maxWrite ? std::min(count, maxWrite) : count;
        if (step == Step::write && writes_++ >= goodWrites) {
            if (after) RealFileOps::write(fd, buf, piece, done);
            return fail(done);
        }
        return RealFileOps::write(fd, buf, piece, done);
    }
    int fchmod(int fd, mode_t mode) override {
        if (step == Step::mode && made_.count(fd))
            return afterDoing([&] { RealFileOps::fchmod(fd, mode); });
        return RealFileOps::fchmod(fd, mode);
    }
    int fsync(int fd) override {
        if (step == Step::sync && made_.count(fd))
            return afterDoing([&] { RealFileOps::fsync(fd); });
        struct stat st {};
        if (step == Step::folderSync && RealFileOps::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
            return afterDoing([&] { RealFileOps::fsync(fd); });
        return RealFileOps::fsync(fd);
    }
    int linkTemp(int fd, std::string& templ) override {
        if (noLinks) return EPERM;
        if (step == Step::name && made_.count(fd))
            return afterDoing([&] { RealFileOps::linkTemp(fd, templ); });
        return RealFileOps::linkTemp(fd, templ);
    }
    int close(int fd) override {
        const int err = RealFileOps::close(fd);
        opened_.erase(fd);
        // The descriptor is gone all the same, as with a failing close(2).
        if (made_.erase(fd) && step == Step::close) return fail();
        return err;
    }
    int rename(const char* from, const char* to) override {
        if (step == Step::rename && concerns(to))
            return afterDoing([&] { RealFileOps::rename(from, to); });
        return RealFileOps::rename(from, to);
    }
    int unlink(const char* path) override {
        if (unlinkFails && concerns(path)) return fail();
        if (step == Step::unlink && concerns(path)) {
            if (after && RealFileOps::unlink(path) == 0) unlinked.push_back(path);
            return fail();
        }
        const int err = RealFileOps::unlink(path);
        if (err == 0) unlinked.push_back(path);
        return err;
    }

private:
    // The file itself, or the temporary name of its save (".name.XXXXXX").
    bool concerns(std::string_view path) const {
        if (file.empty()) return true;
        const size_t slash = path.rfind('/');
        const std::string_view base =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        return base == file ||
               (base.size() == file.size() + 8 && base.starts_with("." + file + "."));
    }
    int fail() {
        struck = true;
        return error;
    }
    int fail(size_t& done) {
        done = 0;
        return fail();
    }
    // The failure, once the step was done when it fails after doing it.
    template <class Call> int afterDoing(Call&& doIt) {
        if (after) doIt();
        return fail();
    }
    std::set<int> opened_; // descriptors of the file's loads
    std::set<int> made_;   // descriptors of the new files of its saves
    int writes_ = 0;
};

} // namespace quill::testing
