// The line list: a memo read as at most 1024 lines with their break kinds,
// for Locate, memo values in expressions and text files over memo fields;
// and writing memos back from lines or whole texts.
//
// Line rules. CR ends a line with a hard break and a following LF belongs
// to it. The pair 0x8D LF is a soft break (what the memo editors write for
// a wrapped line); a lone 0x8D is an ordinary character, which it is in
// the OEM code pages (a Czech letter in 852). A line that would grow past
// the line width is wrapped after its last blank, the blanks staying on the
// line (a blank right after a full line still joins it), or cut at the
// width when it has none; the wrapped line ends with a
// soft break. The last line of a text that does not end with a break has
// none, so that lines written back give the same bytes.
#include <new>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "memo/memo.h"
#include "memo/memo_internal.h"

namespace tz::memo {

using memo::MemoFileData;

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kSoftCR = static_cast<char>(0x8D);

// The process-wide line list and what is being edited.
struct LineListState {
  std::vector<MemoLine> lines;
  bool narrow = false;
  int32_t editing = 0;  // the memo that CloseMemo replaces
};

LineListState& LineList() {
  static LineListState* state = new LineListState();  // lives until the process ends
  return *state;
}

// Cuts text fed piece by piece into lines.
class LineCutter {
 public:
  LineCutter(size_t width, size_t max_lines, std::vector<MemoLine>* out)
      : width_(width == 0 ? 1 : width), max_lines_(max_lines), out_(out) {
    full_ = out_->size() >= max_lines_;
  }

  // False once the list is full: the rest of the text is cut off.
  bool Feed(const char* p, size_t n) {
    for (size_t i = 0; i < n && !full_; ++i) Take(p[i]);
    return !full_;
  }

  void Finish() {
    if (full_) return;
    if (pending_soft_) {
      pending_soft_ = false;
      Add(kSoftCR);
    }
    if (!full_ && !line_.empty()) End(MemoBreak::kNone);
  }

 private:
  void Take(char c) {
    if (pending_soft_) {
      pending_soft_ = false;
      if (c == kLF) {
        End(MemoBreak::kSoft);
        return;
      }
      Add(kSoftCR);
      if (full_) return;
    }
    if (after_cr_) {
      after_cr_ = false;
      if (c == kLF) return;
    }
    if (c == kCR) {
      End(MemoBreak::kHard);
      after_cr_ = true;
    } else if (c == kSoftCR) {
      pending_soft_ = true;
    } else {
      Add(c);
    }
  }

  void Add(char c) {
    // A blank may still end a full line (one beyond the width), so that a
    // word that fills the line is not wrapped for the blank after it.
    if (line_.size() >= width_ && !(c == ' ' && line_.size() == width_)) {
      const size_t blank = line_.find_last_of(' ');
      std::string carry;
      if (blank != std::string::npos && blank + 1 < line_.size()) {
        carry = line_.substr(blank + 1);
        line_.resize(blank + 1);
      }
      End(MemoBreak::kSoft);
      if (full_) return;
      line_ = std::move(carry);
    }
    line_ += c;
  }

  void End(MemoBreak brk) {
    out_->push_back(MemoLine{std::move(line_), brk});
    line_.clear();
    full_ = out_->size() >= max_lines_;
  }

  size_t width_;
  size_t max_lines_;
  std::vector<MemoLine>* out_;
  std::string line_;
  bool after_cr_ = false;
  bool pending_soft_ = false;
  bool full_ = false;
};

// Reads the memo into lines; false after a reported failure.
bool ReadLines(MemoFileData& m, int32_t reference, std::vector<MemoLine>* lines,
               const std::string& operation) {
  lines->clear();
  memo::MemoExtent ext;
  if (!memo::LocateMemo(m, reference, &ext, operation)) return false;
  bool no_memory = false;
  try {
    LineCutter cutter(MemoLineWidth(), kMaxMemoLines, lines);
    if (!memo::ReadMemoPieces(
            m, ext, [&](const char* p, size_t n) { return cutter.Feed(p, n); }, operation)) {
      lines->clear();
      return false;
    }
    cutter.Finish();
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  if (no_memory) {
    lines->clear();
    lines->shrink_to_fit();
    ReportError(err::kInsufficientMemory, memo::BadAddressText(m, operation));
    return false;
  }
  return true;
}

// Writes text as the memo that replaces `replaced`; answers the new
// reference, or `replaced` after a failure.
int32_t ReplaceMemo(MemoFileData& m, int32_t replaced, const std::string& text,
                    const std::string& operation) {
  if (text.empty()) {
    memo::MemoLockGuard guard(m);
    if (!memo::LockMemo(m, operation)) return replaced;
    memo::FreeReplaced(m, memo::MeasureReplaced(m, replaced));
    if (memo::UnlockMemo(m) != 0) ReportError(err::kCannotUnlockMemo, m.name + " [" + operation + "]");
    return 0;
  }
  int32_t reference = 0;
  if (!memo::WriteNewMemo(m, text, replaced, true, operation, &reference, nullptr)) return replaced;
  return reference;
}

}  // namespace

// ---- The line list -----------------------------------------------------------

std::vector<MemoLine>& MemoLines() { return LineList().lines; }
void SetNarrowMemo(bool on) { LineList().narrow = on; }
bool NarrowMemo() { return LineList().narrow; }
void ResetLineList() {
  LineList().lines = std::vector<MemoLine>();
  LineList().narrow = false;
  LineList().editing = 0;
}
size_t MemoLineWidth() { return LineList().narrow ? kNarrowMemoLineWidth : kMemoLineWidth; }

std::vector<MemoLine> CutMemoLines(std::string_view text, size_t width, size_t max_lines) {
  std::vector<MemoLine> lines;
  LineCutter cutter(width, max_lines, &lines);
  cutter.Feed(text.data(), text.size());
  cutter.Finish();
  return lines;
}

namespace {

// The lines with CR LF after hard breaks and `soft` after soft ones.
std::string JoinLines(const std::vector<MemoLine>& lines, const std::string& soft) {
  std::string text;
  for (const MemoLine& line : lines) {
    text += line.text;
    if (line.brk == MemoBreak::kHard) {
      text += "\r\n";
    } else if (line.brk == MemoBreak::kSoft) {
      text += soft;
    }
  }
  return text;
}

}  // namespace

std::string JoinMemoLines(const std::vector<MemoLine>& lines) {
  return JoinLines(lines, std::string{kSoftCR, kLF});
}

std::string MemoLinesAsText(const std::vector<MemoLine>& lines) {
  return JoinLines(lines, std::string(1, kCR));
}

// ---- Reading and writing memos -------------------------------------------------

bool GetMemo(int32_t reference) {
  std::vector<MemoLine>& lines = LineList().lines;
  lines.clear();
  MemoFileData* m = memo::MemoInUse("GetMemo");
  return m != nullptr && ReadLines(*m, reference, &lines, "GetMemo");
}

bool ReadMemo(int32_t reference, std::string* text) {
  text->clear();
  MemoFileData* m = memo::MemoInUse("ReadMemo");
  if (m == nullptr) return false;
  memo::MemoExtent ext;
  if (!memo::LocateMemo(*m, reference, &ext, "ReadMemo")) return false;
  bool ok = false, no_memory = false;
  try {
    ok = memo::ReadMemoPieces(
        *m, ext,
        [&](const char* p, size_t n) {
          text->append(p, n);
          return true;
        },
        "ReadMemo");
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  if (no_memory) {
    text->clear();
    text->shrink_to_fit();
    ReportError(err::kInsufficientMemory, memo::BadAddressText(*m, "ReadMemo"));
    return false;
  }
  if (!ok) text->clear();
  return ok;
}

bool EditMemo(int32_t reference) {
  LineList().editing = 0;
  if (!GetMemo(reference)) return false;
  LineList().editing = reference;
  return true;
}

int32_t CloseMemo() {
  LineListState& state = LineList();
  const int32_t replaced = state.editing;
  MemoFileData* m = memo::MemoInUse("CloseMemo");
  if (m == nullptr) return replaced;
  const int32_t reference = ReplaceMemo(*m, replaced, JoinMemoLines(state.lines), "CloseMemo");
  state.editing = reference;
  return reference;
}

int32_t WriteMemo(int32_t replaced, const std::string& text) {
  MemoFileData* m = memo::MemoInUse("WriteMemo");
  if (m == nullptr) return replaced;
  return ReplaceMemo(*m, replaced, text, "WriteMemo");
}

// ---- Memo fields as text files ---------------------------------------------------

MemoTextFile::MemoTextFile(int field) : field_(field) {}

MemoTextFile::MemoTextFile(std::vector<MemoLine> lines) : lines_(std::move(lines)) {}

bool MemoTextFile::Reset() {
  writing_ = false;
  written_.clear();
  next_ = 0;
  if (field_ == 0) return true;
  lines_.clear();
  if (memo::MemoInUse("AssignMemo") == nullptr) return false;
  if (!GetMemo(engine::GetFieldInt(field_))) return false;
  lines_ = MemoLines();
  return true;
}

void MemoTextFile::Rewrite() {
  lines_.clear();
  next_ = 0;
  written_.clear();
  writing_ = field_ != 0;
}

bool MemoTextFile::ReadLine(std::string* line) { return ReadLine(line, nullptr); }

bool MemoTextFile::ReadLine(std::string* line, MemoBreak* brk) {
  line->clear();
  if (writing_ || next_ >= lines_.size()) return false;
  *line = lines_[next_].text;
  if (brk != nullptr) *brk = lines_[next_].brk;
  ++next_;
  return true;
}

void MemoTextFile::Write(std::string_view text) {
  if (writing_) written_.append(text);
}

void MemoTextFile::WriteLine(std::string_view text) {
  if (!writing_) return;
  written_.append(text);
  written_ += "\r\n";
}

bool MemoTextFile::Close() {
  if (!writing_) return true;
  writing_ = false;
  std::string text = std::move(written_);
  written_.clear();
  MemoFileData* m = memo::MemoInUse("AssignMemo");
  if (m == nullptr) return false;
  const int32_t old = engine::GetFieldInt(field_);
  int32_t reference = 0;
  memo::Replaced replaced;
  if (text.empty()) {
    replaced = memo::MeasureReplaced(*m, old);
  } else if (!memo::WriteNewMemo(*m, text, old, false, "AssignMemo", &reference, &replaced)) {
    return false;
  }
  // The record takes the new memo first; the old one is freed only when the
  // record is written.
  engine::SetFieldInt(field_, reference);
  try {
    engine::Replace();
  } catch (...) {
    engine::SetFieldInt(field_, old);
    throw;
  }
  if (ErrorCode() != 0) {
    engine::SetFieldInt(field_, old);
    return false;
  }
  // The text is stored; a failure to free the old blocks only leaves them
  // unused (and is reported).
  memo::ReleaseReplaced(*m, replaced, "AssignMemo");
  return true;
}

std::unique_ptr<MemoTextFile> AssignMemo(int field) {
  MemoFileData* m = memo::MemoInUse("AssignMemo");
  if (m == nullptr) return nullptr;
  if (field < 1 || field > engine::FieldCount() || engine::FieldType(field) != 'M') {
    ReportError(err::kNoMemoField, engine::AreaFileName() + " No Memo Field [AssignMemo]");
    return nullptr;
  }
  return std::make_unique<MemoTextFile>(field);
}

std::unique_ptr<engine::MemoTextSource> AssignMemoReference(int32_t reference) {
  if (memo::MemoInUse("AssignMemo") == nullptr || !GetMemo(reference)) return nullptr;
  return std::make_unique<MemoTextFile>(MemoLines());
}

}  // namespace tz::memo
