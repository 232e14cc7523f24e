#pragma once
// An SMB share made for one test: a Samba server of its own (its own
// smb.conf, state and port, listening on 127.0.0.1 only) sharing a folder,
// and that share mounted through smbnetfs (FUSE), as a desktop user reaches a
// Windows or NAS share. Stopped, unmounted and removed again when the object
// goes. An SMB server refuses to rename or remove a file that is open.
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <random>
#include <string>

#include "tests/support/disk.h"

namespace quill::testing {

class SmbShare {
public:
    // base: a folder of the test's own, to make the server's files and the
    // mount point in.
    explicit SmbShare(const std::string& base)
        : base_(base), shared_(base + "/shared"), mountPoint_(base + "/mnt") {
        const QString smbd = tool("smbd");
        const QString smbnetfs = tool("smbnetfs");
        if (smbd.isEmpty()) {
            why_ = "smbd (samba) is not installed";
            return;
        }
        if (smbnetfs.isEmpty()) {
            why_ = "smbnetfs is not installed";
            return;
        }
        if (!canReadWrite("/dev/fuse")) {
            why_ = "FUSE (/dev/fuse) is not available";
            return;
        }
        for (const char* dir : {"", "/shared", "/mnt", "/state", "/state/private", "/state/lock",
                                "/state/cache", "/state/run", "/home", "/home/.smb"})
            if (!makeFolder(base_ + dir)) {
                why_ = "cannot make the server's folders";
                return;
            }
        const std::string state = base_ + "/state";
        const std::string home = base_ + "/home";
        // smbnetfs reads its own settings from ~/.smb, the auth line only from a
        // file no one else may read.
        if (!writeFile(home + "/.smb/smb.conf", "[global]\ndisable netbios = yes\n") ||
            !writeFile(home + "/.smb/smbnetfs.conf",
                       "smb_query_browsers \"false\"\nuse_libsecret \"false\"\n"
                       "auth \"guest\" \"\"\n") ||
            !setMode(home + "/.smb/smbnetfs.conf", 0600)) {
            why_ = "cannot write the server's settings";
            return;
        }
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.setStandardOutputFile(QFile::decodeName((state + "/smbd.out").c_str()));
        // A port of its own, so that it meets no other server on the machine:
        // drawn where nothing listens, and drawn again where smbd still could
        // not listen there (another server took it meanwhile).
        std::mt19937 draw(std::random_device{}());
        bool listening = false;
        for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
            if (attempt > 0) stopServer();
            if (!startServer(smbd, draw)) return;
            listening = listens();
        }
        if (!listening) {
            why_ = "smbd does not listen on 127.0.0.1: see " +
                   QFile::decodeName((state + "/smbd.out").c_str());
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QFile::decodeName(home.c_str()));
        mount_.setProcessEnvironment(env);
        mount_.setProcessChannelMode(QProcess::MergedChannels);
        mount_.setStandardOutputFile(QFile::decodeName((state + "/smbnetfs.out").c_str()));
        // A client that met the server before it listened may keep failing
        // (under a loaded machine, for good): after a while it is started anew.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) stopClient();
            mount_.start(smbnetfs, {"-f", QFile::decodeName(mountPoint_.c_str())});
            if (!mount_.waitForStarted(10000)) {
                why_ = "smbnetfs does not start";
                return;
            }
            mounted_ = true;
            // smbnetfs reaches a server by "host:port" as a folder of its mount.
            folder_ = mountPoint_ + "/127.0.0.1:" + std::to_string(port_) + "/share";
            const QString probe = QFile::decodeName(folder_.c_str());
            for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QThread::msleep(200)) {
                if (server_.state() != QProcess::Running) {
                    why_ = "smbd ended: see " + QFile::decodeName((state + "/smbd.out").c_str());
                    return;
                }
                // The first files reached through a fresh mount may still fail:
                // ready once a file put on the server reads back through it.
                if (QFileInfo(probe).isDir() && readAll(folder_ + "/.probe") == "probe") {
                    removeEntry(shared_ + "/.probe");
                    return;
                }
                writeFile(shared_ + "/.probe", "probe");
            }
        }
        why_ = "the share does not show through smbnetfs in 60 s";
    }

    ~SmbShare() {
        stopClient();
        stopServer();
        removeTree(base_);
    }
    SmbShare(const SmbShare&) = delete;
    SmbShare& operator=(const SmbShare&) = delete;

    // Empty when the share is mounted; else why not, for QSKIP.
    const QString& missing() const { return why_; }
    // The share as the client sees it, through the mount.
    const std::string& folder() const { return folder_; }
    // The same folder on the server's side.
    const std::string& served() const { return shared_; }

private:
    // Starts smbd on a port drawn free, its settings written for it; false,
    // with the reason, where it cannot.
    bool startServer(const QString& smbd, std::mt19937& draw) {
        port_ = 0;
        for (int tries = 0; tries < 100 && !port_; ++tries) {
            const int port = 20000 + static_cast<int>(draw() % 30000);
            if (localPortFree(port)) port_ = port;
        }
        if (!port_) {
            why_ = "no free port on 127.0.0.1 for smbd";
            return false;
        }
        const std::string conf = base_ + "/state/smb.conf";
        if (!writeFile(conf, serverSettings())) {
            why_ = "cannot write the server's settings";
            return false;
        }
        server_.start(smbd, {"--foreground", "--debug-stdout",
                             "--configfile=" + QFile::decodeName(conf.c_str())});
        if (!server_.waitForStarted(10000)) {
            why_ = "smbd does not start";
            return false;
        }
        return true;
    }

    // Whether smbd, started, comes to listen on its port (which is then no
    // longer free) before it ends or 20 s pass.
    bool listens() {
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QThread::msleep(50)) {
            if (server_.state() != QProcess::Running) return false;
            if (!localPortFree(port_)) return true;
        }
        return false;
    }

    void stopServer() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }

    // smb.conf: the share, served on port_ of 127.0.0.1 alone, everything
    // of the server's own in the state folder.
    std::string serverSettings() const {
        const std::string state = base_ + "/state";
        return "[global]\n"
               "smb ports = " +
               std::to_string(port_) +
               "\n"
               "interfaces = 127.0.0.1\n"
               "bind interfaces only = yes\n"
               "disable netbios = yes\n"
               "server role = standalone server\n"
               "map to guest = Bad User\n"
               "private dir = " +
               state + "/private\nlock directory = " + state + "/lock\nstate directory = " + state +
               "/lock\ncache directory = " + state + "/cache\npid directory = " + state +
               "/run\nncalrpc dir = " + state +
               "/run\n"
               "log file = " +
               state +
               "/log\n"
               "load printers = no\n"
               "printcap name = /dev/null\n"
               "disable spoolss = yes\n"
               "[share]\n"
               "path = " +
               shared_ +
               "\n"
               "guest ok = yes\n"
               "guest only = yes\n"
               "read only = no\n"
               "force user = root\n";
    }

    // Unmounts the client and ends it.
    void stopClient() {
        // smbnetfs is a FUSE mount: a user's is taken away by fusermount.
        if (mounted_ && !runningAsRoot())
            runTool(tool("fusermount3"), {"-u", "-z", QFile::decodeName(mountPoint_.c_str())});
        else if (mounted_)
            unmountLazily(mountPoint_);
        mounted_ = false;
        if (mount_.state() != QProcess::NotRunning) {
            mount_.terminate();
            if (!mount_.waitForFinished(10000)) {
                mount_.kill();
                mount_.waitForFinished();
            }
        }
    }

    static QString tool(const char* name) {
        return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    }

    std::string base_, shared_, mountPoint_, folder_;
    int port_ = 0;
    QProcess server_, mount_;
    bool mounted_ = false;
    QString why_;
};

} // namespace quill::testing
