// DOS-style result codes of the platform layer and the mapping from errno.
#pragma once

#include <cstdint>

namespace plat {

enum : uint16_t {
  kOk = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotEnoughMemory = 8,
  kErrInvalidAccessCode = 12,
  kErrNotSameDevice = 17,  // "Cannot rename across drives"
  kErrWriteProtected = 19,
  kErrSeek = 25,
  kErrWriteFault = 29,
  kErrReadFault = 30,
  kErrGeneralFailure = 31,
  kErrSharingViolation = 32,
  kErrLockViolation = 33,
  kErrShareBufferOverflow = 36,  // no lock can be recorded any more
  kErrDiskRead = 100,
  kErrDiskWrite = 101,  // "probable cause: Disk Full"
};

// What the failing call was doing, for errno values whose DOS meaning
// depends on it (EIO is a read fault on read, a write fault on write).
enum class Op { kOpen, kRead, kWrite, kSeek, kLock, kOther };

uint16_t DosError(int err, Op op = Op::kOther);

}  // namespace plat
