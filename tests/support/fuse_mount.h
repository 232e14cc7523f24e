#pragma once
// A slow or faulty folder for a test or benchmark: the passthrough file system
// (tests/support/fusefs/passthrough_fs.cpp) mounted for the life of the
// object. Everything lives in one temporary folder:
//
//   source()  the folder shown, to set up and to look at without going through
//             the mount (no delay, no faults, not counted);
//   path()    the mount point, where the program under test works.
//
// Delay and faults change while mounted; each setter rewrites the control
// file at once, and the next operation obeys it:
//
//   quill::testing::FuseMount share;
//   QUILL_REQUIRE_MOUNT(share);                     // skip with the reason, fail in CI
//   share.setDelay(10);                             // ms before every operation
//   share.fail("unlink", 3, FuseMount::After, EIO); // the 3rd unlink from now: done, then EIO
//   share.fail("renameat2", 0, FuseMount::Before, EINVAL); // 0: every one (no RENAME_NOREPLACE)
//   share.clearFaults();                            // faults gone, the delay kept
//   share.setFolding(true);                         // letter case folded, as FAT or SMB
//   share.setUntyped(true);                         // readdir tells no types, as gvfs
//   share.count("getattr");                         // operations of a kind since the mount
//
// The kinds are those of the file system's own header comment (getattr alias
// lstat, rename, renameat2, link, unlink, open, create, write, fsync, flush
// alias close, release, readdir, fsyncdir, ...). The N-th is counted from the
// last change of delay or faults (each rewrites them all). FuseMount({"-o", "subtype=rclone"})
// mounts with other options, such as the type a program sees in the mount table ("fuse.rclone").
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace quill::testing {

// The ways a share lets the rename move a file, each played by what the share
// refuses (FuseMount::refuseFor): the no-replace rename; link and unlink
// where that is refused; a check, then a rename, where linking is refused too;
// and a share that folds letter case.
enum ShareWay { byNoReplace, byLink, byCheck, caseOnly, shareWayCount };

class FuseMount {
public:
    enum Mode { Before, After };

    // source: an existing folder to show (such as a mounted FAT image) instead
    // of a fresh one.
    explicit FuseMount(const QStringList& options = {}, const std::string& source = {}) {
        const QString program = QStringLiteral(QUILL_PASSTHROUGH_FS);
        if (program.isEmpty() || !QFile::exists(program)) {
            why_ = "the passthrough file system was not built (libfuse3-dev missing)";
            return;
        }
        if (!QFile::exists("/dev/fuse")) {
            why_ = "/dev/fuse is missing";
            return;
        }
        // Debian's udev rule opens it to everyone (0666); a system without
        // udev (a container) may keep it root's.
        if (!canReadWrite("/dev/fuse")) {
            why_ = "/dev/fuse is not open to this user";
            return;
        }
        fusermount_ = QStandardPaths::findExecutable("fusermount3");
        if (fusermount_.isEmpty()) {
            why_ = "fusermount3 (fuse3) is not installed";
            return;
        }
        if (!dir_.isValid() || !QDir(dir_.path()).mkdir("source") ||
            !QDir(dir_.path()).mkdir("mount")) {
            why_ = "cannot make the temporary folders";
            return;
        }
        source_ =
            source.empty() ? QFile::encodeName(dir_.filePath("source")).toStdString() : source;
        path_ = QFile::encodeName(dir_.filePath("mount")).toStdString();
        control_ = dir_.filePath("control");
        // Many requests in flight at once, as a share serves them. As root,
        // open to the other users too, for the tests' children that run as
        // nobody; fusermount3 lets a user do that only where /etc/fuse.conf
        // says user_allow_other, and a user's tests run no such child.
        QStringList args{QFile::decodeName(source_.c_str()),
                         control_,
                         QFile::decodeName(path_.c_str()),
                         "-f",
                         "-o",
                         runningAsRoot() ? "max_threads=64,default_permissions,allow_other"
                                         : "max_threads=64,default_permissions"};
        args += options;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, args);
        if (!process_.waitForStarted(10000)) {
            why_ = "the passthrough file system does not start";
            return;
        }
        const QDeadlineTimer deadline(10000);
        while (!mounted()) {
            if (process_.state() != QProcess::Running || deadline.hasExpired()) {
                why_ = "the passthrough file system does not mount (no FUSE here?)";
                process_.kill();
                process_.waitForFinished(5000);
                return;
            }
            QThread::msleep(5);
        }
        ready_ = true;
    }

    ~FuseMount() {
        if (!ready_) return;
        QProcess unmount;
        unmount.start(fusermount_, {"-u", QFile::decodeName(path_.c_str())});
        if (!unmount.waitForFinished(10000) || unmount.exitCode() != 0) {
            // Still in use (a test failed with a file open): take it away lazily.
            unmount.start(fusermount_, {"-u", "-z", QFile::decodeName(path_.c_str())});
            unmount.waitForFinished(10000);
        }
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    // Empty when mounted; else why not, for QSKIP.
    const QString& missing() const { return why_; }
    const std::string& path() const { return path_; }
    const std::string& source() const { return source_; }

    void setDelay(int ms) {
        delayMs_ = ms;
        write();
    }
    // Readings tell no entry's type, as GNOME's gvfs: a program looks each up.
    void setUntyped(bool untyped) {
        untyped_ = untyped;
        write();
    }
    // The folder folds letter case (ASCII, Latin-1, Greek, Cyrillic) and keeps
    // each file's spelling, as FAT or SMB; with ignoresCaseChanges a change of
    // case only is answered done and not made (ntfs-3g's ignore_case).
    // With numbersApart each spelling has an inode number of its own, as on
    // FUSE file systems without use_ino (smbnetfs).
    void setFolding(bool folds, bool ignoresCaseChanges = false, bool numbersApart = false) {
        fold_.clear();
        if (folds)
            fold_ = QByteArray("fold") + (ignoresCaseChanges ? " keep" : "") +
                    (numbersApart ? " apart" : "") + "\n";
        write();
    }
    // Each file's inode number made from the name it is looked up by, so
    // that a rename gives it another, as sshfs numbers a file it met anew.
    void setInodesByName(bool byName) {
        inodesByName_ = byName;
        write();
    }
    // No file has a time (all 0), as some gvfs backends tell them.
    void setNoTimes(bool none) {
        noTimes_ = none;
        write();
    }
    // The modification time stands for the change time, as sshfs and
    // smbnetfs tell them: a rename leaves it as it was.
    void setNoChangeTime(bool none) {
        noChangeTime_ = none;
        write();
    }
    // As fail's err: a read answers no bytes, as sshfs does to a read its
    // dying session cut short.
    static constexpr int noData = 1 << 20;
    // The n-th operation of kind from now (0: every one) answers err, before
    // or after doing it; part: only operations on a path holding it count.
    void fail(const std::string& kind, long n, Mode mode, int err, const std::string& part = {}) {
        faults_.push_back("fail " + kind + " " + (n == 0 ? std::string("*") : std::to_string(n)) +
                          (mode == After ? " after " : " before ") + std::to_string(err) +
                          (part.empty() ? "" : " " + part));
        write();
    }
    void clearFaults() {
        faults_.clear();
        write();
    }
    // Refuses what makes `way` (a ShareWay) the way of moving; the other
    // faults cleared.
    void refuseFor(int way) {
        clearFaults();
        if (way == byLink || way == byCheck) fail("renameat2", 0, Before, EINVAL);
        if (way == byCheck) fail("link", 0, Before, EPERM);
    }

    // Operations since the mount, by kind ("getattr", "rename", ...).
    std::map<std::string, unsigned long long> counts() const {
        std::map<std::string, unsigned long long> out;
        QFile f(control_ + ".counts");
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() == 2) out[words[0].toStdString()] = words[1].toULongLong();
        }
        return out;
    }
    unsigned long long count(const std::string& kind) const {
        const auto all = counts();
        const auto it = all.find(kind == "lstat" ? "getattr" : kind == "close" ? "flush" : kind);
        return it == all.end() ? 0 : it->second;
    }
    // Every kind's count together.
    unsigned long long total() const {
        unsigned long long sum = 0;
        for (const auto& [kind, n] : counts())
            sum += n;
        return sum;
    }

private:
    bool mounted() const {
        QFile table("/proc/self/mountinfo");
        if (!table.open(QIODevice::ReadOnly)) return false;
        const QByteArray needle = " " + QByteArray::fromStdString(path_) + " ";
        return table.readAll().contains(needle);
    }
    // Replaced whole, so that the file system never reads it half written.
    void write() {
        QByteArray text =
            fold_ + (untyped_ ? "untyped\n" : "") + (inodesByName_ ? "inodes by-name\n" : "") +
            (noTimes_ ? "times none\n" : "") + (noChangeTime_ ? "times no-change\n" : "") +
            "delay " + QByteArray::number(delayMs_) + "\n";
        for (const std::string& f : faults_)
            text += QByteArray::fromStdString(f) + "\n";
        QFile tmp(control_ + ".new");
        if (tmp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            tmp.write(text);
            tmp.close();
            std::rename(QFile::encodeName(tmp.fileName()).constData(),
                        QFile::encodeName(control_).constData());
        }
    }

    QTemporaryDir dir_{QDir::tempPath() + "/quill-fuse-XXXXXX"};
    QProcess process_;
    QString fusermount_, control_, why_;
    std::string source_, path_;
    std::vector<std::string> faults_;
    int delayMs_ = 0;
    bool untyped_ = false;
    bool inodesByName_ = false;
    bool noTimes_ = false;
    bool noChangeTime_ = false;
    QByteArray fold_;
    bool ready_ = false;
};

} // namespace quill::testing

// Skips the test with the reason where the mount cannot be made; fails in
// CI as root, where scripts/deps.sh installs what it needs.
#define QUILL_REQUIRE_MOUNT(mount)                                                                 \
    do {                                                                                           \
        if (!(mount).missing().isEmpty()) SKIP_OR_FAIL((mount).missing());                         \
    } while (false)
