// The process-wide error state and its handler.
#include "common/error_state.h"

#include <cstdlib>
#include <new>

#include "platform/ui.h"

namespace tz {
namespace {

struct ErrorState {
  uint16_t code = 0;
  uint16_t pending = 0;
  std::string message;
  bool handling_on = true;
  bool raise = false;
  bool halted = false;
  void (*shutdown)() = nullptr;
};

ErrorState& State() {
  static ErrorState state;
  return state;
}

const char* TableText(uint16_t code) {
  switch (code) {
    case 1: return "Invalid DOS function code";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case 8: return "Not enough memory";
    case 9: return "Memory block address invalid";
    case 10: return "Environment invalid";
    case 11: return "Format invalid";
    case 12: return "Invalid file access code";
    case 13: return "Data invalid";
    case 14: return "Unknown unit";
    case 15: return "Invalid drive number";
    case 16: return "Cannot remove current directory";
    case 17: return "Cannot rename across drives";
    case 18: return "Too many open files";
    case 19: return "Disk write-protected";
    case 20: return "Unknown unit";
    case 21: return "Drive not ready";
    case 22: return "Unknown command";
    case 23: return "CRC error in data";
    case 24: return "Bad drive request structure length";
    case 25: return "Disk seek error";
    case 26: return "Unknown media type";
    case 27: return "Disk sector not found";
    case 28: return "Printer out of paper";
    case 29: return "Device write fault";
    case 30: return "Device read fault";
    case 31: return "General failure";
    case 32: return "File sharing violation";
    case 33: return "File lock violation";
    case 34: return "Disk change invalid";
    case 35: return "File Control Block unavailable";
    case 36: return "File sharing buffer overflow";
    case 50: return "Unsupported network request";
    case 51: return "Remote machine not listening";
    case 52: return "Duplicate name on network";
    case 53: return "Network name not found";
    case 54: return "Network busy";
    case 55: return "Device no longer exists on network";
    case 56: return "Net-Bios command limit exceeded";
    case 57: return "Error in network adapter hardware";
    case 58: return "Incorrect response from network";
    case 59: return "Unexpected network error";
    case 60: return "Remote adapter incompatible";
    case 100: return "Disk read error";
    case 101: return "Disk write error (probable cause: Disk Full).";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Invalid numeric format";
    case 150: return "Disk write-protected";
    case 151: return "Unknown unit";
    case 152: return "Drive not ready";
    case 153: return "Unknown command";
    case 154: return "CRC error in data";
    case 155: return "Bad drive request structure length";
    case 156: return "Disk seek error";
    case 157: return "Unknown media type";
    case 158: return "Disk sector not found";
    case 159: return "Printer out of paper";
    case 160: return "Device write fault";
    case 161: return "Device read fault";
    case 162: return "File sharing violation";
    case 200: return "Division by zero error";
    case 201: return "Range check error";
    case 202: return "Stack overflow error";
    case 203: return "Heap overflow error";
    case 204: return "Invalid pointer operation";
    case 205: return "Floating point overflow";
    case 206: return "Floating point underflow";
    case 207: return "Invalid floating point operation";
    case 208: return "Overlay-manager not installed";
    case 209: return "Overlay file read error";
    case 210: return "Not a dBASE data file";
    case 211: return "Invalid database field type encountered";
    case 212: return "Request beyond range";
    case 213: return "End of file found unexpectedly";
    case 214: return "File already in use";
    case 215: return "No database in use";
    case 216: return "GP Fault";
    case 217: return "Insufficient memory";
    case 218: return "Invalid pointer specified";
    case 219: return "Cannot duplicate file handle";
    case 220: return "Invalid parameter";
    case 221: return "Index file not open";
    case 222: return "Corrupted index file";
    case 223: return "Index version mismatch";
    case 224: return "Cyclical relationship detected";
    case 225: return "Exclusive Use() required";
    case 226: return "BROWSE not active";
    case 227: return "Insufficient disk space ";
    case 228: return "Unbalanced Push/Pop operation ";
    case 229: return "dBASE IV memo files not supported";
    case 230: return "No dBASE memory variables loaded";
    case 231: return "Screen library not open";
    case 239: return "Missing colon in time";
    case 240: return "Non-numeric character in time";
    case 241: return "Invalid time specified";
    case 242: return "Negative time specified";
    case 243: return "TimeDiff result negative";
    case 254: return "Derod internal error";
    case 266: return "Invalid size";
    case 351: return "Invalid expression";
    case 1003: return "Invalid memo address";
    case 1004: return "Disk full";
    case 1005: return "Memo file write error";
    case 1007: return "Memo file is already open";
    case 1012: return "Insufficient disk space to pack memo file";
    case 1017: return "Cannot lock memo file";
    case 1018: return "Cannot unlock memo file";
    case 1019: return "Invalid memo operation: database not open or no memo field in database";
    case 1100: return "Not a valid operation on Linked List";
    case 1101: return "Virtual File Manager Unit not Linked in";
    case 1102: return "Virtual File Memory Management Error";
    case 1103: return "Invalid Operation ";
    case 1200: return "Record not locked";
    case 1201: return "File not locked";
    case 1202:
      return "Semaphore file error. Possible solutions: log into network or load SHARE.EXE before "
             "running Windows";
    case 1300: return "File format not supported";
    default: break;
  }
  if (code >= 1203 && code <= 1299) return "Network Error";
  return "Undefined error";
}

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
  return "Error # " + std::to_string(code) + " (" + TableText(code) + ")";
}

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

void* GetMem(size_t size) {
  if (size == 0 || size > 65535) {
    ReportError(203, "Invalid block size " + std::to_string(size) + " [GetMem()]");
    return nullptr;
  }
  void* block = ::operator new(size, std::nothrow);
  if (!block) ReportError(8, "Out of memory [GetMem()]");
  return block;
}

void FreeMem(void*& block, size_t /*size*/) {
  if (!block) {
    ReportError(9, "Attempt to free NIL pointer [FreeMem()]");
    return;
  }
  ::operator delete(block);
  block = nullptr;
}

void InitErrorState() {
  ErrorState& s = State();
  void (*shutdown)() = s.shutdown;
  s = ErrorState();
  s.shutdown = shutdown;
}

void SetShutdownProc(void (*proc)()) { State().shutdown = proc; }

}  // namespace tz
