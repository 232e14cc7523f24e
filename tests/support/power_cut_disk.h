#pragma once
// A file system of the test's own (ext4 or xfs) on a loop device, mounted
// where the test asks, to be shut down as by a power cut and mounted again.
// Unmounted and removed again when the object goes.
#include <QFile>
#include <QString>
#include <QStringList>

#include <string>

#include "tests/support/disk.h"
#include "tests/support/image_tools.h"

namespace quill::testing {

class PowerCutDisk {
public:
    // type: "ext4" or "xfs". mountPoint: a folder to make and mount on; the
    // image lies beside it. sizeMiB: xfs wants 300 at least. mkfsOptions: for
    // mkfs, such as {"-I", "128"} (ext4 inodes without birth times).
    PowerCutDisk(const std::string& type, const std::string& mountPoint, int sizeMiB,
                 const QStringList& mkfsOptions = {})
        : type_(type), mountPoint_(mountPoint), image_(mountPoint + ".img") {
        const QString mkfs = tool(("mkfs." + type).c_str());
        if (mkfs.isEmpty() || tool("losetup").isEmpty()) {
            why_ = QString::fromStdString("mkfs." + type + " or losetup is not installed");
            return;
        }
        QFile image(QFile::decodeName(image_.c_str()));
        if (!makeFolder(mountPoint_) || !image.open(QIODevice::WriteOnly) ||
            !image.resize(qint64(sizeMiB) << 20)) {
            why_ = "cannot make the image";
            return;
        }
        image.close();
        if (!runTool(mkfs, QStringList{type == "xfs" ? "-qf" : "-qF"} + mkfsOptions +
                               QStringList{QFile::decodeName(image_.c_str())})) {
            why_ = "the image cannot be formatted";
            return;
        }
        device_ = attachLoop(image_);
        if (device_.empty()) {
            why_ = runningAsRoot() ? "no loop device"
                                   : "only root may attach an image to a loop device";
            return;
        }
        if (!mount()) why_ = "the image cannot be mounted";
    }
    ~PowerCutDisk() {
        if (mounted_) unmountLazily(mountPoint_);
        detachLoop(device_);
        removeEntry(mountPoint_);
        removeEntry(image_);
    }
    PowerCutDisk(const PowerCutDisk&) = delete;
    PowerCutDisk& operator=(const PowerCutDisk&) = delete;

    // Empty when mounted; else why not, for QSKIP.
    const QString& missing() const { return why_; }
    // Shut down at once, then mounted again: what a reboot would find.
    bool powerCutAndReboot() {
        if (!cutPower(mountPoint_)) return false;
        mounted_ = !unmount(mountPoint_);
        return !mounted_ && mount();
    }

private:
    bool mount() {
        // ext4 commits on its own every 5 s: not while the test runs.
        mounted_ =
            mountFileSystem(device_, mountPoint_, type_, type_ == "ext4" ? "commit=300" : "");
        return mounted_;
    }

    std::string type_, mountPoint_, image_, device_;
    QString why_;
    bool mounted_ = false;
};

} // namespace quill::testing
