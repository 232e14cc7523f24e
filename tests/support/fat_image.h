#pragma once
// A FAT or exFAT file system made for one test: an image formatted and
// mounted where the test asks, through the kernel's driver where it has one,
// else through FUSE (fusefat, exfat-fuse). Unmounted and removed again
// when the object goes. Memory cards and USB sticks are FAT or exFAT: no
// modes, no links, no unnamed files, letter case folded.
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <string>

#include "tests/support/disk.h"
#include "tests/support/image_tools.h"

namespace quill::testing {

class FatImage {
public:
    // kind: "vfat" or "exfat". mountPoint: a folder to make and mount on.
    // byFuse: through the FUSE driver even where the kernel has one.
    FatImage(const std::string& kind, const std::string& mountPoint, bool byFuse = false)
        : mountPoint_(mountPoint), image_(mountPoint + ".img") {
        const bool fat = kind == "vfat";
        const QString mkfs = tool(fat ? "mkfs.vfat" : "mkfs.exfat");
        if (mkfs.isEmpty()) {
            why_ = fat ? "mkfs.vfat (dosfstools) is not installed"
                       : "mkfs.exfat (exfatprogs) is not installed";
            return;
        }
        if (!makeFolder(mountPoint_)) {
            why_ = "cannot make the mount point";
            return;
        }
        QFile image(QFile::decodeName(image_.c_str()));
        if (!image.open(QIODevice::WriteOnly) || !image.resize(32 << 20)) {
            why_ = "cannot make the image";
            return;
        }
        image.close();
        if (!runTool(mkfs, {QFile::decodeName(image_.c_str())})) {
            why_ = "the image cannot be formatted";
            return;
        }
        if (!byFuse && mountByKernel(fat ? "vfat" : "exfat")) return;
        if (!canReadWrite("/dev/fuse")) {
            why_ = "neither the kernel's vfat nor FUSE is available";
            return;
        }
        if (fat) {
            // A user has no loop device for the kernel's vfat, and Debian
            // 12's fusefat, all that is left then, hangs for good in an unlink
            // of the rename and undo tests.
            if (!runningAsRoot()) {
                why_ = "only root may attach the image to a loop device for the kernel's vfat "
                       "(fusefat hangs in the tests' unlinks)";
                return;
            }
            const QString fusefat = tool("fusefat");
            if (fusefat.isEmpty()) {
                why_ = "fusefat is not installed";
                return;
            }
            // Debian 13's fusefat is fusefatfs (FUSE 3): its rename does not
            // replace an existing name (EEXIST) and it takes control characters
            // in names, so it cannot stand in for a card; the kernel's vfat can.
            if (QFileInfo(fusefat).canonicalFilePath().endsWith("fusefatfs")) {
                why_ = "fusefatfs (Debian 13's fusefat) does not replace a name on rename, "
                       "and the kernel has no vfat";
                return;
            }
            // use_ino: one number for a file, whatever spelling finds it.
            fuse_ = true;
            mounted_ = runTool(fusefat, {"-o", "rw+,use_ino", QFile::decodeName(image_.c_str()),
                                         QFile::decodeName(mountPoint_.c_str())});
        } else {
            const QString fuse = tool("mount.exfat-fuse");
            const QString losetup = tool("losetup");
            if (fuse.isEmpty() || losetup.isEmpty()) {
                why_ = "exfat-fuse is not installed";
                return;
            }
            // exfat-fuse mounts a block device only.
            device_ = attachLoop(image_);
            if (device_.empty()) {
                why_ = runningAsRoot() ? "no loop device for the image"
                                       : "exfat-fuse mounts a block device only, and only root "
                                         "may attach an image to a loop device";
                return;
            }
            fuse_ = true;
            mounted_ = runTool(
                fuse, {QString::fromStdString(device_), QFile::decodeName(mountPoint_.c_str())});
        }
        if (!mounted_) why_ = "the image cannot be mounted";
    }

    ~FatImage() {
        // A user's FUSE mount is taken away by fusermount, root's by umount.
        if (mounted_ && fuse_ && !runningAsRoot())
            runTool(tool("fusermount3"), {"-u", "-z", QFile::decodeName(mountPoint_.c_str())});
        else if (mounted_)
            unmountLazily(mountPoint_);
        detachLoop(device_);
        removeEntry(mountPoint_);
        removeEntry(image_);
    }
    FatImage(const FatImage&) = delete;
    FatImage& operator=(const FatImage&) = delete;

    // Empty when mounted; else why not, for QSKIP.
    const QString& missing() const { return why_; }
    // Mounted through FUSE (fusefat, exfat-fuse) rather than by the kernel.
    bool byFuse() const { return fuse_; }

private:
    bool mountByKernel(const char* type) {
        const std::string device = attachLoop(image_);
        if (device.empty()) return false;
        if (mountFileSystem(device, mountPoint_, type)) {
            mounted_ = true;
            device_ = device;
            return true;
        }
        detachLoop(device);
        return false;
    }

    std::string mountPoint_, image_, device_;
    bool mounted_ = false, fuse_ = false;
    QString why_;
};

} // namespace quill::testing
