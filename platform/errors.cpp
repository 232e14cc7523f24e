#include "platform/errors.h"

#include <cerrno>
#include <initializer_list>

#include "platform/win_error.h"

namespace quill {
namespace {

// The Windows-style codes the program speaks in: the message each shows (none:
// "I/O error N") and the errno values that become it. The numbers without a
// message are chosen so that no errno passes through as a number whose message
// says something else (EIO is 5, which would read "File access denied").
struct Code {
    int code;
    const char* message;
    std::initializer_list<int> errnos;
};
const Code codes[] = {
    {winerr::fileNotFound, "File not found", {ENOENT}}, // ENOENT: the file itself is gone
    {winerr::pathNotFound, "Invalid filename", {ENAMETOOLONG, EILSEQ, EISDIR, ENOTDIR, EINVAL}},
    {winerr::tooManyOpenFiles, "Too many open files", {EMFILE, ENFILE}},
    {winerr::accessDenied, "File access denied", {EACCES, EPERM, EROFS}},
    {31, nullptr, {}}, // ERROR_GEN_FAILURE: an errno that is the number of a code with a message
    {winerr::sharingViolation, nullptr, {EBUSY, ETXTBSY}},
    {100, "Read beyond end of file", {}},
    {101, "Disk full", {}},
    {106, "Invalid numeric input", {}},
    {112, nullptr, {ENOSPC}}, // ERROR_DISK_FULL
    {winerr::alreadyExists, nullptr, {EEXIST, ENOTEMPTY}},
    {995, nullptr, {EINTR}},                  // ERROR_OPERATION_ABORTED
    {1117, nullptr, {EIO}},                   // ERROR_IO_DEVICE
    {1231, nullptr, {ENETDOWN, ENETUNREACH}}, // ERROR_NETWORK_UNREACHABLE
};
constexpr int generalFailure = 31;

const char* ownMessage(int code) {
    for (const Code& c : codes)
        if (c.code == code) return c.message;
    return nullptr;
}

} // namespace

std::string ioErrorMessage(int code) {
    if (const char* message = ownMessage(code)) return message;
    return "I/O error " + std::to_string(code);
}

EInOutError::EInOutError(int code) : Exception(ioErrorMessage(code)), code_(code) {}

namespace platform {

int windowsErrorCode(int err, bool sourceMissing) {
    if (err == ENOENT && !sourceMissing) return winerr::pathNotFound; // a folder on the way
    for (const Code& c : codes)
        for (const int e : c.errnos)
            if (e == err) return c.code;
    return ownMessage(err) ? generalFailure : err;
}

} // namespace platform
} // namespace quill
