// The one place where an errno becomes the DOS-style code that the engine's
// error table knows. Codes a caller does not expect would show as
// "Undefined error", so everything unlisted falls back to general failure.
#include "platform/doserr.h"

#include <cerrno>

namespace plat {

uint16_t DosError(int err, Op op) {
  switch (err) {
    case 0: return kOk;
    case ENOENT: return kErrFileNotFound;
    // A name that cannot be walked is a path the platform could not follow.
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyOpenFiles;
    case EACCES: return op == Op::kLock ? kErrLockViolation : kErrAccessDenied;
    case EAGAIN: return op == Op::kLock ? kErrLockViolation : kErrGeneralFailure;
    case EPERM:
    case EISDIR:  // a folder opened or erased as a file
    case ENOTEMPTY: return kErrAccessDenied;
    case EBADF: return kErrInvalidHandle;
    case ENOMEM: return kErrNotEnoughMemory;
    case EROFS: return kErrWriteProtected;
    case EXDEV: return kErrNotSameDevice;
    case ETXTBSY: return kErrSharingViolation;  // a running program opened for writing
    case ENOLCK: return kErrShareBufferOverflow;
    case ENOSPC:
    case EDQUOT: return kErrDiskWrite;
    case EFBIG: return op == Op::kWrite ? kErrDiskWrite : kErrGeneralFailure;
    case EIO:
      if (op == Op::kRead) return kErrDiskRead;
      if (op == Op::kWrite) return kErrDiskWrite;
      return kErrGeneralFailure;
    case ESPIPE:
    case EOVERFLOW:
    case EINVAL: return op == Op::kSeek ? kErrSeek : kErrGeneralFailure;
    default: return kErrGeneralFailure;
  }
}

}  // namespace plat
