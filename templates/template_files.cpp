#include "templates/template_files.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>

#include "platform/errors.h"
#include "platform/file_io.h"

namespace quill::templates {
namespace {

using platform::FileHandle;
using platform::fileOps;

[[noreturn]] void throwOpenError(const std::string& fileName, int err) {
    throw EFOpenError("Cannot open file \"" + platform::fullPathName(fileName) + "\". " +
                      platform::systemErrorText(err));
}

[[noreturn]] void throwCreateError(const std::string& fileName, int err) {
    throw EFCreateError("Cannot create file \"" + platform::fullPathName(fileName) + "\". " +
                        platform::systemErrorText(err));
}

std::string readWholeFile(const std::string& fileName) {
    platform::FileOps& ops = fileOps();
    // Non-blocking so that a FIFO in the file's place cannot stall the start.
    FileHandle file(ops.open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    if (!file.valid()) throwOpenError(fileName, errno);
    struct stat st {};
    if (ops.fstat(file.get(), &st) != 0) throwOpenError(fileName, errno);
    // Only a plain file has a whole text; a device such as /dev/zero never ends.
    if (S_ISDIR(st.st_mode)) throwOpenError(fileName, EISDIR);
    if (!S_ISREG(st.st_mode)) throwOpenError(fileName, EINVAL);
    // Refused before reading, so a huge file costs neither the time nor the memory.
    if (static_cast<unsigned long long>(st.st_size) > LineList::capacity)
        throw EInvalidOperation("Text exceeds memo capacity");

    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ops.read(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwOpenError(fileName, errno);
        }
        if (n == 0) break; // shortened meanwhile: what is there is the text
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// A save never writes into the existing file; it refuses up front what an
// in-place write would have been refused, so a read-only file stays read-only
// even for root, who could otherwise replace it.
void checkReplaceable(const std::string& fileName, const std::string& target,
                      const struct stat& st) {
    platform::FileOps& ops = fileOps();
    if (S_ISDIR(st.st_mode)) throwCreateError(fileName, EISDIR);
    if (!S_ISREG(st.st_mode)) throwCreateError(fileName, EINVAL);
    if ((st.st_mode & 0222) == 0) throwCreateError(fileName, EACCES);
    if (ops.accessWrite(target.c_str()) != 0) throwCreateError(fileName, errno);
    FileHandle probe(ops.open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0));
    int flags = 0;
    // Without the attributes (no read access, or a file system that has none)
    // the rename still refuses an immutable file.
    if (probe.valid() && ops.getInodeFlags(probe.get(), &flags) == 0 &&
        (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
        throwCreateError(fileName, EPERM);
}

// The temporary file until it has become the saved file.
struct TempFile {
    std::string path;
    bool keep = false;
    ~TempFile() {
        if (!keep && !path.empty()) fileOps().unlink(path.c_str());
    }
};

// Makes the rename itself last; a file system that cannot sync a directory is
// left as it is.
void syncDirectory(const std::string& dir) {
    platform::FileOps& ops = fileOps();
    FileHandle handle(ops.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!handle.valid()) return;
    if (ops.fsync(handle.get()) != 0 && errno != EINVAL) throw EWriteError();
}

} // namespace

void LoadLines(LineList& list, const std::string& fileName) {
    // The list is only replaced once the file is read whole and accepted.
    list.setWholeText(readWholeFile(fileName));
}

void SaveLines(const LineList& list, const std::string& fileName) {
    const std::string text = list.wholeText();
    platform::FileOps& ops = fileOps();

    // The new text goes into a temporary file beside the old one and replaces it
    // by a rename only once it is complete and on disk: a full disk or a crash
    // leaves the old file as it was instead of an empty or partial one.
    std::string target = fileName;
    struct stat st {};
    bool exists = false;
    if (ops.lstat(target.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Through a link the file it points to is the one to update.
            if (ops.realPath(fileName.c_str(), target) != 0) throwCreateError(fileName, errno);
            if (ops.lstat(target.c_str(), &st) != 0) throwCreateError(fileName, errno);
        }
        checkReplaceable(fileName, target, st);
        exists = true;
    } else if (errno != ENOENT) {
        throwCreateError(fileName, errno);
    }

    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // A dot name keeps it out of the file list while it exists.
    TempFile temp;
    std::string templ =
        (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + "." + base + ".XXXXXX";
    FileHandle file(ops.createTemp(templ, exists ? 0600 : 0666));
    if (!file.valid()) throwCreateError(fileName, errno);
    temp.path = templ;

    if (exists) {
        // The saved file keeps the old one's owner (when allowed) and permissions.
        ops.fchown(file.get(), st.st_uid, st.st_gid);
        if (ops.fchmod(file.get(), st.st_mode & 0777) != 0) throwCreateError(fileName, errno);
    }

    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ops.write(file.get(), data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EWriteError();
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (ops.fsync(file.get()) != 0) throw EWriteError();
    if (file.close() != 0) throw EWriteError();

    if (ops.rename(temp.path.c_str(), target.c_str()) != 0) throwCreateError(fileName, errno);
    temp.keep = true;
    syncDirectory(dir);
}

void LoadTemplates(LineList& findList, LineList& putList) {
    LoadLines(findList, findFileName);
    LoadLines(putList, putFileName);
}

void SaveTemplates(const LineList& findList, const LineList& putList) {
    // Neither file is written when the next start would refuse either.
    LineList::checkLoadable(findList.wholeText());
    LineList::checkLoadable(putList.wholeText());
    SaveLines(findList, findFileName);
    SaveLines(putList, putFileName);
}

} // namespace quill::templates
