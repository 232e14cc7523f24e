#include "platform/win_error.h"

#include <cerrno>

#include "platform/errors.h"

namespace quill::platform {

int windowsErrorCode(int err, bool sourceMissing) {
    switch (err) {
    case EEXIST:
    case ENOTEMPTY: return winerr::alreadyExists;
    case ENOENT: return sourceMissing ? winerr::fileNotFound : winerr::pathNotFound;
    case ENAMETOOLONG:
    case EILSEQ:
    case EISDIR:
    case ENOTDIR:
    case EINVAL: return winerr::pathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return winerr::accessDenied;
    case EBUSY:
    case ETXTBSY: return winerr::sharingViolation;
    case EMFILE:
    case ENFILE: return winerr::tooManyOpenFiles;
    case ENOSPC: return 112; // disk full
    default: return err;
    }
}

} // namespace quill::platform
