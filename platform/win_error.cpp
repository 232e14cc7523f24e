#include "platform/win_error.h"

#include <cerrno>

#include "platform/errors.h"

namespace quill::platform {

namespace {

// Windows numbers for errno values without a closer counterpart above, chosen
// so that no errno passes through as a number whose message says something
// else (EIO is 5, which would read "File access denied").
constexpr int ioDeviceError = 1117;      // ERROR_IO_DEVICE
constexpr int operationAborted = 995;    // ERROR_OPERATION_ABORTED
constexpr int networkUnreachable = 1231; // ERROR_NETWORK_UNREACHABLE
constexpr int generalFailure = 31;       // ERROR_GEN_FAILURE

bool hasOwnMessage(int code) {
    switch (code) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 100:
    case 101:
    case 106:
        return true;
    default:
        return false;
    }
}

} // namespace

int windowsErrorCode(int err, bool sourceMissing) {
    switch (err) {
    case EEXIST:
    case ENOTEMPTY:
        return winerr::alreadyExists;
    case ENOENT:
        return sourceMissing ? winerr::fileNotFound : winerr::pathNotFound;
    case ENAMETOOLONG:
    case EILSEQ:
    case EISDIR:
    case ENOTDIR:
    case EINVAL:
        return winerr::pathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return winerr::accessDenied;
    case EBUSY:
    case ETXTBSY:
        return winerr::sharingViolation;
    case EMFILE:
    case ENFILE:
        return winerr::tooManyOpenFiles;
    case ENOSPC:
        return 112; // disk full
    case EIO:
        return ioDeviceError;
    case EINTR:
        return operationAborted;
    case ENETDOWN:
    case ENETUNREACH:
        return networkUnreachable;
    default:
        return hasOwnMessage(err) ? generalFailure : err;
    }
}

} // namespace quill::platform
