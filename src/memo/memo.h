// Classes: MemoFreeRun, MemoLine, MemoTextFile.
// The memo unit: the memo file beside a table with memo fields (dBASE III
// and dBASE IV DBT files, FoxPro FPT files). It opens and closes the memo
// file together with the table through the engine's memo hooks, reads a
// memo into the process-wide line list and writes it back, offers a memo as
// a text file that is read and written line by line, and gives field-level
// streams (blob descriptors) to the table component.
//
// Everything acts on the current work area. Failures are reported through
// the engine's error state (error_state.h) with the codes 215, 217, 1003,
// 1004, 1007, 1017, 1018, 1019 and the platform's I/O codes (29 write
// fault, 30 read fault, ...).
//
// A memo reference is the number of the memo's first block in the memo
// file; 0 is the empty memo. A negative reference (a memo written in the
// dBASE III way by older programs) is used by its absolute value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/hooks.h"

namespace tz::memo {

// ---- Start-up and shut-down ------------------------------------------------

// Fills the engine's memo hooks (after EngineStartup, which empties them)
// and switches the narrow line width off.
void MemoInit();
// Empties the memo hooks again.
void MemoShutdown();
// The line list empty, nothing being edited, the narrow width off: what a
// session leaves for the next one (the session's shut-down).
void ResetLineList();

// ---- The memo file of the current work area --------------------------------

// The kind of the current table's memo file: its version byte when that is
// 0x83 (dBASE III), 0x8B or 0x8C (dBASE IV) or 0xF5 (FoxPro), else 0x8B.
uint8_t GetMemoType();
// The open memo file's name and block size ("" and 0 when none is open).
std::string MemoFileName();
uint32_t MemoBlockSize();
// Opens the memo file of the current table (the table's name without
// extension is given) and closes it; the engine calls these through its
// hooks from USE, CloseArea and Zap. MemoOpen answers 0 or the failure's
// code; its failure is recorded in the error state without running the
// handler, because USE closes the work area and reports it.
uint16_t MemoOpen(const std::string& name_without_ext);
void CloseMemofile();

// ---- The line list -----------------------------------------------------------

// How a line of the line list ended: a hard break (CR LF in the file), a
// soft break (0x8D LF in the file, also given to a line wrapped at the line
// width), or none (the memo's text ended).
enum class MemoBreak : uint8_t { kHard, kSoft, kNone };

struct MemoLine {
  std::string text;
  MemoBreak brk = MemoBreak::kHard;
  bool operator==(const MemoLine&) const = default;
};

constexpr size_t kMaxMemoLines = 1024;
constexpr size_t kMemoLineWidth = 254;
constexpr size_t kNarrowMemoLineWidth = 78;

// The process-wide line list that GetMemo fills and CloseMemo writes.
std::vector<MemoLine>& MemoLines();
// The narrow-memo switch (off at start): lines of 78 instead of 254.
void SetNarrowMemo(bool on);
bool NarrowMemo();
size_t MemoLineWidth();

// Cuts a memo text into lines: CR ends a line (a following LF is skipped),
// 0x8D LF is a soft break, a line that would grow past `width` is wrapped
// after its last blank (blanks stay on the line; one blank may end a full
// line) or cut at the width. At most max_lines lines; the rest of the text
// is cut off.
std::vector<MemoLine> CutMemoLines(std::string_view text, size_t width,
                                   size_t max_lines = kMaxMemoLines);
// The memo text of lines: CR LF after hard breaks, 0x8D LF after soft ones.
std::string JoinMemoLines(const std::vector<MemoLine>& lines);
// The lines as a text file reads them: CR LF after hard breaks, CR after
// soft ones.
std::string MemoLinesAsText(const std::vector<MemoLine>& lines);

// Reads the memo into the line list. Reference 0 gives an empty list.
// False after a reported failure (1003 for a reference outside the file or
// a damaged block header, 217 without memory, the I/O codes).
bool GetMemo(int32_t reference);
// The whole text of a memo as stored (no line cutting, no code-page
// conversion); false after a reported failure.
bool ReadMemo(int32_t reference, std::string* text);

// Begins editing the memo `reference` (0: a new memo): GetMemo, and the
// memo is remembered as the one that CloseMemo replaces.
bool EditMemo(int32_t reference);
// Writes the line list as a new memo and answers its reference (0 for an
// empty list); then the replaced memo's blocks go back to the free list
// (dBASE IV). After a failure (reported) the replaced reference is answered
// and the replaced memo is untouched.
int32_t CloseMemo();
// The same for a whole text written as it is: answers the new reference (0
// for an empty text) and frees `replaced`; after a failure answers
// `replaced` untouched.
int32_t WriteMemo(int32_t replaced, const std::string& text);

// ---- Memo fields as text files -------------------------------------------------

// A memo field of the current record bound as a text file. Reset() reads
// the memo (GetMemo) and ReadLine() gives its lines one by one; Rewrite()
// starts an empty text that Write() and WriteLine() fill, and Close()
// writes it as the field's new memo, stores the reference in the record
// (Replace) and frees the old memo. The text is written as given (nothing
// is wrapped or cut). Destroying a text file that is being written without
// Close() discards what was written.
class MemoTextFile : public engine::MemoTextSource {
 public:
  explicit MemoTextFile(int field);
  explicit MemoTextFile(std::vector<MemoLine> lines);  // a read-only text of lines

  bool Reset();
  void Rewrite();
  // The next line without its break; false after the last line.
  bool ReadLine(std::string* line) override;
  bool ReadLine(std::string* line, MemoBreak* brk);
  bool Eof() const { return next_ >= lines_.size(); }
  // The text as the lines read give it: CR LF after hard, CR after soft
  // breaks.
  std::string Text() const { return MemoLinesAsText(lines_); }
  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  // Writing: stores the text as the field's memo; false after a failure
  // that left the record with its old memo (a failure to free the old
  // memo's blocks afterwards is reported, the text is stored). Reading:
  // only closes.
  bool Close();

 private:
  int field_ = 0;  // 0: a read-only text of lines
  std::vector<MemoLine> lines_;
  size_t next_ = 0;
  bool writing_ = false;
  std::string written_;
};

// Binds memo field `field` of the current record; nullptr after a
// reported failure (215 without table, 1019 without memo file or when the
// field is no memo field).
std::unique_ptr<MemoTextFile> AssignMemo(int field);
// The engine's hook: the memo with this reference as a readable text.
std::unique_ptr<engine::MemoTextSource> AssignMemoReference(int32_t reference);

// ---- Blob descriptors ------------------------------------------------------------

enum class BlobMode : uint8_t { kNone = 0, kRead = 1, kWrite = 2 };
enum class BlobOrigin : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// Opens a memo for streaming. Reading: the memo `reference`. Writing: a new
// memo of `size` bytes (0 or less: unknown) that replaces `reference`; the
// replaced memo is freed by DestroyBlobDescriptor. oem_text: the table's
// text is in the OEM code page, so text streams are converted to and from
// ANSI. Answers the reference to store in the record (the memo read, or the
// new memo), 0 after a reported failure.
int32_t CreateBlobDescriptor(int32_t reference, BlobMode mode, int32_t size, bool oem_text);
// Bytes moved; 0 at the end, without descriptor or after a failure.
int32_t ReadBlobStream(void* buffer, int32_t count);
int32_t WriteBlobStream(const void* buffer, int32_t count);
// The new position (negative positions become 0).
int32_t SeekBlobStream(int32_t offset, BlobOrigin origin);
// Finishes the memo: writing descriptors flush their buffer, write the
// final block header, update the file header, release the lock, flush the
// file and free the replaced memo.
void DestroyBlobDescriptor();

// ---- Appending ---------------------------------------------------------------------

// Locks the memo file for appending (in shared use; 11 attempts) and pads
// it with zero bytes to a block boundary; answers that end offset, where a
// new memo starts, or -1 after a reported failure (1017 for the lock).
int64_t LockMemoPadAndSeekEOF(const std::string& operation);
// Writes the next free block (file size / block size, rounded up) into the
// header, then releases the append lock (29 for a short write, 1018 when
// the unlock fails).
void UpdateMemoHeader();
// Writes the 8-byte block header of a dBASE IV or FoxPro memo (nothing for
// dBASE III); 29 for a short write.
bool WriteGroupHeader(int32_t block, int32_t length);

// ---- The dBASE IV free list ---------------------------------------------------------

struct MemoFreeRun {
  uint32_t block = 0;
  uint32_t count = 0;
  bool operator==(const MemoFreeRun&) const = default;
};
// The free runs of the current work area's memo file in list order; false
// when the list is damaged (it is then ignored, never followed).
bool MemoFreeRuns(std::vector<MemoFreeRun>* runs);

}  // namespace tz::memo
