#pragma once
// The fakes the tests install in place of the system (ScopedFake, seam.h):
// a mover that plays a file system's limits and fails a chosen step of a
// chosen pair, and a directory system that counts, refuses or makes up a
// reading. Each passes what it does not fake to the real calls.
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/dir_listing.h"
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

    int calls = 0;            // moves asked for
    std::vector<std::string> pairs; // "old>new" of every move asked for, in order
    int links = 0;            // hard links tried
    int plainRenames = 0;     // checked renames tried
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
        if (!fake) return real().readCurrentDirectory(visit);
        if (refuseError) return platform::ReadingEnd::refused(refuseError);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (breakError && i == breakAfter) return platform::ReadingEnd::broken(breakError);
            visit(entries[i], platform::EntryType::file);
        }
        if (throwAtEnd) throw std::runtime_error("reading broke");
        return breakError ? platform::ReadingEnd::broken(breakError)
                          : platform::ReadingEnd::complete();
    }
    bool isDirectory(std::string_view name) override {
        return fake ? false : real().isDirectory(name);
    }

    int changes = 0;
    int reads = 0;
    int changeError = 0; // errno of every change of directory, 0: made for real
    bool fake = false;   // read `entries` instead of the real directory
    std::vector<std::string> entries;
    int refuseError = 0;
    int breakError = 0;
    size_t breakAfter = 0; // entries visited before the break
    bool throwAtEnd = false;

private:
    static DirectorySystem& real() { return DirectorySystem::real(); }
};

} // namespace quill::testing
