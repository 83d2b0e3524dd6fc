// Classes: EDerodError, ErrorHandlingOff, RaisingErrors.
// The engine's one error state: every failure of the table engine, the index
// engine, the expression parser and the memo unit is reported here with a
// code and a message, and acted upon by one handler (halt with a message
// box, raise EDerodError, or nothing while immediate handling is off).
//
// The state is process-wide and lives in error_state.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/error_codes.h"

namespace tz {

// Raised by the handler when raising is on; carries the full error text
// and, where the raiser knows it, the error code (0 otherwise), which
// outlives the error state's own code: a failed open clears that while it
// closes what it had opened.
class EDerodError : public std::runtime_error {
 public:
  explicit EDerodError(const std::string& text, uint16_t code = 0)
      : std::runtime_error(text), code_(code) {}
  uint16_t code() const { return code_; }

 private:
  uint16_t code_;
};

// Records a failure and, when immediate handling is on, runs HandleError.
void ReportError(uint16_t code, const std::string& message);
// Acts on the recorded ErrorCode: nothing for 0 or after a halt; raises
// EDerodError when raising is on; otherwise shows "Program halted.", runs the
// engine's shut-down and ends the process with the code.
void HandleError();

// "Error # <code> (<text>)", empty for 0.
std::string ErrorText(uint16_t code);
// ErrorText(pending code), CR LF, message; clears both. Empty when nothing
// is pending.
std::string LastErrorText();
// The message; clears it and the pending code.
std::string TakeErrorMessage();

bool SetErrorHandling(bool on);  // answers the previous value
bool SetRaiseErrors(bool on);    // answers the previous value

// Immediate handling off for a scope: a failure inside is only recorded
// (ErrorCode, ErrorMessage) for the code in the scope to read or pass on;
// the previous setting comes back at the end of the scope. The one way the
// engine's units, the dataset layer and the tools turn handling off.
class ErrorHandlingOff {
 public:
  ErrorHandlingOff() : previous_(SetErrorHandling(false)) {}
  ~ErrorHandlingOff() { SetErrorHandling(previous_); }
  ErrorHandlingOff(const ErrorHandlingOff&) = delete;
  ErrorHandlingOff& operator=(const ErrorHandlingOff&) = delete;

 private:
  bool previous_;
};

// Raising on for a scope: a failure inside ends in EDerodError for the
// caller to handle, instead of the halt; the previous setting comes back.
class RaisingErrors {
 public:
  RaisingErrors() : previous_(SetRaiseErrors(true)) {}
  ~RaisingErrors() { SetRaiseErrors(previous_); }
  RaisingErrors(const RaisingErrors&) = delete;
  RaisingErrors& operator=(const RaisingErrors&) = delete;

 private:
  bool previous_;
};

uint16_t ErrorCode();
void SetErrorCode(uint16_t code);
uint16_t PendingErrorCode();
const std::string& ErrorMessage();
// Sets code, pending code and message without running the handler (the
// unlock operations leave their failure there for the caller to read).
void SetErrorWithoutHandling(uint16_t code, const std::string& message);
bool ErrorHandlingOn();
bool RaiseErrors();
bool Halted();

// Blocks of up to 65535 bytes. Freeing a null reference reports 9.
void* GetMem(size_t size);
void FreeMem(void*& block, size_t size);

// Start-up: both codes 0, empty message, handling on, raising off, not
// halted.
void InitErrorState();
// The procedure a halt runs before the process ends (the engine's
// shut-down); none by default.
void SetShutdownProc(void (*proc)());

}  // namespace tz
