// Classes: CodeInfo.
// Error codes of the engine (tz::err): every code a unit of the engine
// reports through the error state, each with its name and the text that
// "Error # <code> (<text>)" shows. One table; the named constants, the
// lookup of a code's text and the list of all codes are made from it.
//
// The codes and texts are part of what callers and stored messages rely
// on: a code never changes its number. Codes 1203 to 1299 all read
// "Network Error"; a code in neither reads "Undefined error". Rows without
// a text (the expression evaluator's own codes) read "Undefined error" too.
#pragma once

#include <cstdint>

namespace tz::err {

// X(name, code, text)
#define TZ_ERROR_CODE_TABLE(X) \
  X(kInvalidFunction, 1, "Invalid DOS function code") \
  X(kFileNotFound, 2, "File not found") \
  X(kPathNotFound, 3, "Path not found") \
  X(kTooManyOpenFiles, 4, "Too many open files") \
  X(kAccessDenied, 5, "File access denied") \
  X(kInvalidHandle, 6, "Invalid file handle") \
  X(kNotEnoughMemory, 8, "Not enough memory") \
  X(kInvalidBlockAddress, 9, "Memory block address invalid") \
  X(kInvalidEnvironment, 10, "Environment invalid") \
  X(kInvalidFormat, 11, "Format invalid") \
  X(kInvalidAccessCode, 12, "Invalid file access code") \
  X(kInvalidData, 13, "Data invalid") \
  X(kUnknownUnitDos, 14, "Unknown unit") \
  X(kInvalidDrive, 15, "Invalid drive number") \
  X(kRemoveCurrentFolder, 16, "Cannot remove current directory") \
  X(kRenameAcrossDrives, 17, "Cannot rename across drives") \
  X(kNoMoreFiles, 18, "Too many open files") \
  X(kWriteProtected, 19, "Disk write-protected") \
  X(kUnknownUnit, 20, "Unknown unit") \
  X(kDriveNotReady, 21, "Drive not ready") \
  X(kUnknownCommand, 22, "Unknown command") \
  X(kCrcError, 23, "CRC error in data") \
  X(kBadRequestLength, 24, "Bad drive request structure length") \
  X(kSeekError, 25, "Disk seek error") \
  X(kUnknownMedia, 26, "Unknown media type") \
  X(kSectorNotFound, 27, "Disk sector not found") \
  X(kOutOfPaper, 28, "Printer out of paper") \
  X(kWriteFault, 29, "Device write fault") \
  X(kReadFault, 30, "Device read fault") \
  X(kGeneralFailure, 31, "General failure") \
  X(kSharingViolation, 32, "File sharing violation") \
  X(kLockViolation, 33, "File lock violation") \
  X(kInvalidDiskChange, 34, "Disk change invalid") \
  X(kFcbUnavailable, 35, "File Control Block unavailable") \
  X(kSharingBufferOverflow, 36, "File sharing buffer overflow") \
  X(kNetworkRequestUnsupported, 50, "Unsupported network request") \
  X(kRemoteNotListening, 51, "Remote machine not listening") \
  X(kDuplicateNetworkName, 52, "Duplicate name on network") \
  X(kNetworkNameNotFound, 53, "Network name not found") \
  X(kNetworkBusy, 54, "Network busy") \
  X(kNetworkDeviceGone, 55, "Device no longer exists on network") \
  X(kNetBiosLimit, 56, "Net-Bios command limit exceeded") \
  X(kNetworkAdapterError, 57, "Error in network adapter hardware") \
  X(kNetworkBadResponse, 58, "Incorrect response from network") \
  X(kNetworkUnexpected, 59, "Unexpected network error") \
  X(kRemoteAdapterIncompatible, 60, "Remote adapter incompatible") \
  X(kDiskReadError, 100, "Disk read error") \
  X(kDiskWriteError, 101, "Disk write error (probable cause: Disk Full).") \
  X(kFileNotAssigned, 102, "File not assigned") \
  X(kFileNotOpen, 103, "File not open") \
  X(kFileNotOpenForInput, 104, "File not open for input") \
  X(kFileNotOpenForOutput, 105, "File not open for output") \
  X(kInvalidNumericFormat, 106, "Invalid numeric format") \
  X(kCriticalWriteProtected, 150, "Disk write-protected") \
  X(kCriticalUnknownUnit, 151, "Unknown unit") \
  X(kCriticalDriveNotReady, 152, "Drive not ready") \
  X(kCriticalUnknownCommand, 153, "Unknown command") \
  X(kCriticalCrcError, 154, "CRC error in data") \
  X(kCriticalBadRequestLength, 155, "Bad drive request structure length") \
  X(kCriticalSeekError, 156, "Disk seek error") \
  X(kCriticalUnknownMedia, 157, "Unknown media type") \
  X(kCriticalSectorNotFound, 158, "Disk sector not found") \
  X(kCriticalOutOfPaper, 159, "Printer out of paper") \
  X(kCriticalWriteFault, 160, "Device write fault") \
  X(kCriticalReadFault, 161, "Device read fault") \
  X(kCriticalSharingViolation, 162, "File sharing violation") \
  X(kDivisionByZero, 200, "Division by zero error") \
  X(kRangeCheck, 201, "Range check error") \
  X(kStackOverflow, 202, "Stack overflow error") \
  X(kHeapOverflow, 203, "Heap overflow error") \
  X(kInvalidPointerOperation, 204, "Invalid pointer operation") \
  X(kFloatOverflow, 205, "Floating point overflow") \
  X(kFloatUnderflow, 206, "Floating point underflow") \
  X(kInvalidFloatOperation, 207, "Invalid floating point operation") \
  X(kNoOverlayManager, 208, "Overlay-manager not installed") \
  X(kOverlayReadError, 209, "Overlay file read error") \
  X(kNotDbaseFile, 210, "Not a dBASE data file") \
  X(kInvalidFieldType, 211, "Invalid database field type encountered") \
  X(kBeyondRange, 212, "Request beyond range") \
  X(kUnexpectedEnd, 213, "End of file found unexpectedly") \
  X(kFileInUse, 214, "File already in use") \
  X(kNoDatabaseInUse, 215, "No database in use") \
  X(kGpFault, 216, "GP Fault") \
  X(kInsufficientMemory, 217, "Insufficient memory") \
  X(kInvalidPointer, 218, "Invalid pointer specified") \
  X(kCannotDuplicateHandle, 219, "Cannot duplicate file handle") \
  X(kInvalidParameter, 220, "Invalid parameter") \
  X(kIndexNotOpen, 221, "Index file not open") \
  X(kCorruptedIndex, 222, "Corrupted index file") \
  X(kIndexVersionMismatch, 223, "Index version mismatch") \
  X(kCyclicalRelation, 224, "Cyclical relationship detected") \
  X(kExclusiveRequired, 225, "Exclusive Use() required") \
  X(kBrowseNotActive, 226, "BROWSE not active") \
  X(kNoDiskSpace, 227, "Insufficient disk space ") \
  X(kUnbalancedPushPop, 228, "Unbalanced Push/Pop operation ") \
  X(kDbase4MemoUnsupported, 229, "dBASE IV memo files not supported") \
  X(kNoMemoryVariables, 230, "No dBASE memory variables loaded") \
  X(kScreenLibraryNotOpen, 231, "Screen library not open") \
  X(kTimeMissingColon, 239, "Missing colon in time") \
  X(kTimeNonNumeric, 240, "Non-numeric character in time") \
  X(kInvalidTime, 241, "Invalid time specified") \
  X(kNegativeTime, 242, "Negative time specified") \
  X(kNegativeTimeDiff, 243, "TimeDiff result negative") \
  X(kInternalError, 254, "Derod internal error") \
  X(kInvalidSize, 266, "Invalid size") \
  X(kKeyExpressionTooLong, 300, nullptr) \
  X(kInvalidExpression, 351, "Invalid expression") \
  X(kWorkingPoolOverflow, 354, nullptr) \
  X(kUnknownValueType, 356, nullptr) \
  X(kEvaluationDivideByZero, 358, nullptr) \
  X(kEmptyExpression, 359, nullptr) \
  X(kKeyTooLong, 360, nullptr) \
  X(kInvalidKeyType, 361, nullptr) \
  X(kForNotLogical, 362, nullptr) \
  X(kInvalidMemoAddress, 1003, "Invalid memo address") \
  X(kDiskFull, 1004, "Disk full") \
  X(kMemoWriteError, 1005, "Memo file write error") \
  X(kMemoAlreadyOpen, 1007, "Memo file is already open") \
  X(kNoSpaceToPackMemo, 1012, "Insufficient disk space to pack memo file") \
  X(kCannotLockMemo, 1017, "Cannot lock memo file") \
  X(kCannotUnlockMemo, 1018, "Cannot unlock memo file") \
  X(kNoMemoField, 1019, "Invalid memo operation: database not open or no memo field in database") \
  X(kInvalidListOperation, 1100, "Not a valid operation on Linked List") \
  X(kNoVirtualFileUnit, 1101, "Virtual File Manager Unit not Linked in") \
  X(kVirtualMemoryError, 1102, "Virtual File Memory Management Error") \
  X(kInvalidOperation, 1103, "Invalid Operation ") \
  X(kRecordNotLocked, 1200, "Record not locked") \
  X(kFileNotLocked, 1201, "File not locked") \
  X(kSemaphoreError, 1202, "Semaphore file error. Possible solutions: log into network or load SHARE.EXE before running Windows") \
  X(kFormatNotSupported, 1300, "File format not supported")

#define TZ_ERROR_CODE_CONSTANT(name, code, text) inline constexpr uint16_t name = code;
inline constexpr uint16_t kNoError = 0;
TZ_ERROR_CODE_TABLE(TZ_ERROR_CODE_CONSTANT)
#undef TZ_ERROR_CODE_CONSTANT

// Codes 350 to 363: the expression compiler's and evaluator's.
inline constexpr uint16_t kFirstExpressionError = 350;
inline constexpr uint16_t kLastExpressionError = 363;

// Codes 1203 to 1299: failures of the network layer under the lock calls.
inline constexpr uint16_t kFirstNetworkError = 1203;
inline constexpr uint16_t kLastNetworkError = 1299;

struct CodeInfo {
  uint16_t code;
  const char* name;  // the constant's name without its k, as "CorruptedIndex"
  const char* text;  // null when the code has no text of its own
};

#define TZ_ERROR_CODE_ROW(name, code, text) CodeInfo{code, &#name[1], text},
inline constexpr CodeInfo kCodes[] = {TZ_ERROR_CODE_TABLE(TZ_ERROR_CODE_ROW)};
#undef TZ_ERROR_CODE_ROW

// The text of a code as ErrorText shows it: the table's text, "Network
// Error" in the network range, otherwise "Undefined error".
const char* CodeText(uint16_t code);

}  // namespace tz::err
