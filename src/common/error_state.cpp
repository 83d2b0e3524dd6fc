// The process-wide error state and its handler.
#include "common/error_state.h"

#include <cstdlib>
#include <new>

#include "common/error_codes.h"
#include "platform/ui.h"

namespace tz {
namespace {

// code is the last failure reported; pending is what LastErrorText and TakeErrorMessage still have
// to hand out; halted, once Halt sets it, makes HandleError do nothing; raise chooses EDerodError
// over the halt.
struct ErrorState {
  uint16_t code = 0;
  uint16_t pending = 0;
  std::string message;
  bool handling_on = true;
  bool raise = false;
  bool halted = false;
  void (*shutdown)() = nullptr;
};

// A function-local static, so the state is built on first use from any unit, whatever order the
// other statics start in.
ErrorState& State() {
  static ErrorState state;
  return state;
}

// Only the first 255 characters reach the box. halted is set before the shut-down runs, so a
// failure reported during the shut-down returns from HandleError instead of halting a second time.
[[noreturn]] void Halt(const std::string& full_text, uint16_t code) {
  ErrorState& s = State();
  plat::Ui().MessageBox(full_text.substr(0, 255), "Program halted.", plat::MsgIcon::kError);
  s.halted = true;
  if (s.shutdown) s.shutdown();
  std::exit(code);
}

}  // namespace

void ReportError(uint16_t code, const std::string& message) {
  ErrorState& s = State();
  s.code = code;
  s.pending = code;
  s.message = message;
  if (s.handling_on) HandleError();
}

// Sets pending back to code, but TakeErrorMessage then clears it along with the message; after a
// raise, ErrorCode still answers the code while pending is 0 and the message is empty.
void HandleError() {
  ErrorState& s = State();
  if (s.halted) return;
  s.pending = s.code;
  if (s.code == 0) return;
  std::string full = ErrorText(s.code) + "\r\n" + TakeErrorMessage();
  if (s.raise) throw EDerodError(full, s.code);
  Halt(full, s.code);
}

std::string ErrorText(uint16_t code) {
  if (code == 0) return std::string();
  return "Error # " + std::to_string(code) + " (" + err::CodeText(code) + ")";
}

// Example: pending 2 with message "x" gives "Error # 2 (File not found)", CR LF, "x"; the code
// itself is kept.
std::string LastErrorText() {
  ErrorState& s = State();
  if (s.pending == 0) return std::string();
  std::string text = ErrorText(s.pending) + "\r\n" + s.message;
  s.message.clear();
  s.pending = 0;
  return text;
}

std::string TakeErrorMessage() {
  ErrorState& s = State();
  std::string message;
  message.swap(s.message);
  s.pending = 0;
  return message;
}

bool SetErrorHandling(bool on) {
  bool previous = State().handling_on;
  State().handling_on = on;
  return previous;
}

bool SetRaiseErrors(bool on) {
  bool previous = State().raise;
  State().raise = on;
  return previous;
}

uint16_t ErrorCode() { return State().code; }
void SetErrorCode(uint16_t code) { State().code = code; }
uint16_t PendingErrorCode() { return State().pending; }
const std::string& ErrorMessage() { return State().message; }

void SetErrorWithoutHandling(uint16_t code, const std::string& message) {
  ErrorState& s = State();
  s.code = code;
  s.pending = code;
  s.message = message;
}

bool ErrorHandlingOn() { return State().handling_on; }
bool RaiseErrors() { return State().raise; }
bool Halted() { return State().halted; }

// Sizes 0 and above 65535 report code 203 and answer null; with handling off the caller gets null
// and reads the code from ErrorCode.
void* GetMem(size_t size) {
  if (size == 0 || size > 65535) {
    ReportError(err::kHeapOverflow, "Invalid block size " + std::to_string(size) + " [GetMem()]");
    return nullptr;
  }
  void* block = ::operator new(size, std::nothrow);
  if (!block) ReportError(err::kNotEnoughMemory, "Out of memory [GetMem()]");
  return block;
}

void FreeMem(void*& block, size_t /*size*/) {
  if (!block) {
    ReportError(err::kInvalidBlockAddress, "Attempt to free NIL pointer [FreeMem()]");
    return;
  }
  ::operator delete(block);
  block = nullptr;
}

// The shut-down procedure survives the reset, since only SetShutdownProc sets it.
void InitErrorState() {
  ErrorState& s = State();
  void (*shutdown)() = s.shutdown;
  s = ErrorState();
  s.shutdown = shutdown;
}

void SetShutdownProc(void (*proc)()) { State().shutdown = proc; }

}  // namespace tz
