// Opening and closing a work area's index file: the file name, the header
// and tag table, each tag's anchor turned into an IndexOrder with its
// compiled expressions, the anchors written back and re-read, the tag list
// of any index file.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/index_internal.h"
#include "parser/parser.h"
#include "platform/codepage.h"
#include "platform/doserr.h"
#include "support/helpers.h"

namespace tz::index {

using mdx::IndexOrder;
using mdx::MdxArea;

namespace mdx {

namespace {

bool HasFolder(const std::string& name) {
  return name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
}

// Index of the last "." of the last path component, npos when it has none.
size_t ExtensionDot(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return std::string::npos;
  }
  return dot;
}

struct OpenFailure {
  uint16_t code;
};

}  // namespace

std::string CompleteIndexName(const std::string& given) {
  const std::string table = engine::AreaFileName();
  std::string name = TrimText(given);
  if (name.empty()) {
    const size_t dot = ExtensionDot(table);
    return (dot == std::string::npos ? table : table.substr(0, dot)) + ".MDX";
  }
  if (ExtensionDot(name) == std::string::npos) name += ".MDX";
  if (!HasFolder(name)) {
    std::string folder, base;
    plat::SplitPath(table, &folder, &base);
    name = folder + name;
  }
  return name;
}

std::string NormaliseExprText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) {
        out += '"';
        quote = 0;
      } else {
        out += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += '"';
    } else if (c == ' ' || c == '\t') {
      // dropped
    } else if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else {
      out += c;
    }
  }
  return out;
}

void FlushHeader(MdxArea& a) {
  if (!a.header_modified || !a.file) return;
  if (a.undo.active) a.undo.header_written = true;
  uint16_t rc = a.file->WriteAt(0, a.header.data(), kHeaderSize);
  if (rc != 0) {
    ReportError(rc, "Error writing index file:  " + a.file_name + " [WriteHeader]");
    return;
  }
  a.header_modified = false;
}

namespace {

// Compiles an expression text of a tag header with immediate handling off:
// a text that does not compile is a damaged file, not a halt.
parser::CompiledExpr* CompileStored(const std::string& text) {
  ErrorHandlingOff off;
  return parser::AssignExpr(NormaliseExprText(text));
}

// The key shape of an anchor for a key of the compiled type, checked
// against invariant I3. Throws OpenFailure with 266 or 222.
KeyShape ShapeOf(const IndexOrder& o, char type) {
  const uint8_t* an = o.anchor.data();
  KeyShape s;
  s.key_len = Get16(an + anc::kKeyLength);
  s.item_len = Get16(an + anc::kItemLength);
  s.max_keys = Get16(an + anc::kMaxKeys);
  s.descending = (an[anc::kKeyFormat] & anc::kFormatDescending) != 0;
  if (s.key_len < 1 || s.key_len > kMaxKeyLength) throw OpenFailure{err::kInvalidSize};
  if (s.item_len < s.key_len + 4 || s.item_len > ItemLength(kMaxKeyLength)) {
    throw OpenFailure{err::kCorruptedIndex};
  }
  if (s.max_keys < 1 || static_cast<size_t>(s.max_keys * s.item_len) > kNodeItemSpace) {
    throw OpenFailure{err::kCorruptedIndex};
  }
  switch (type) {
    case 'C': s.kind = KeyKind::kChar; break;
    case 'N':
    case 'F':
      s.kind = KeyKind::kNumeric;
      if (s.key_len != static_cast<int>(kNumericKeyLength)) throw OpenFailure{err::kCorruptedIndex};
      break;
    case 'D':
      s.kind = KeyKind::kDate;
      if (s.key_len != static_cast<int>(kDateKeyLength)) throw OpenFailure{err::kCorruptedIndex};
      break;
    default: throw OpenFailure{err::kCorruptedIndex};
  }
  return s;
}

// Reads 983 anchor bytes of the tag at block; false on a short read.
uint16_t ReadAnchor(plat::File& file, uint64_t file_size, uint32_t block, uint8_t* anchor) {
  const uint64_t offset = static_cast<uint64_t>(block) * kBlockSize;
  if (block < kFirstPageBlock || offset + kAnchorSize > file_size) return err::kCorruptedIndex;
  size_t got = 0;
  uint16_t rc = file.ReadAt(offset, anchor, kAnchorSize, &got);
  if (rc != 0) return rc;
  return got < kAnchorSize ? err::kCorruptedIndex : 0;
}

// The length of the key expression's text result on the blank record past
// the end of the table; the table returns to where it stood.
size_t BlankRecordKeyLength(IndexOrder& o) {
  const engine::DbfHandle* h = engine::CurrentTable();
  const int32_t count = TableCount();
  const int32_t saved = h->current;
  const bool saved_eof = h->eof, saved_bof = h->bof;
  engine::Dbf4RawGo(count + 1);
  size_t len = 0;
  if (parser::EvaluateExpr(o.key_expr) != nullptr) len = parser::ExprTextResult(o.key_expr).size();
  if (saved >= 1 && saved <= count) engine::Dbf4RawGo(saved);
  engine::DbfHandle* w = engine::CurrentTable();
  w->eof = saved_eof;
  w->bof = saved_bof;
  return len;
}

// Turns tag t of the open file into the order in slot t.
void OpenTag(MdxArea& a, int t) {
  auto o = std::make_unique<IndexOrder>();
  o->tag = t;
  const uint8_t* entry = &a.header[tag::Entry(t)];
  o->name = std::string(FieldText(entry + tag::kName, tag::kNameField));
  o->header_block = Get32(entry + tag::kHeaderBlock);
  if (ReadAnchor(*a.file, a.file_size, o->header_block, o->anchor.data()) != 0) {
    throw OpenFailure{err::kCorruptedIndex};
  }
  const uint8_t* an = o->anchor.data();
  const std::string key_text(FieldText(an + anc::kKeyExpr, anc::kKeyExprField));
  if (TrimText(key_text).empty()) throw OpenFailure{err::kCorruptedIndex};
  o->key_expr = CompileStored(key_text);
  if (o->key_expr == nullptr) throw OpenFailure{err::kCorruptedIndex};
  // The FOR text counts only when the header says the tag has one.
  if (an[anc::kHasFor] == 1) {
    const std::string for_text(FieldText(an + anc::kForExpr, anc::kForExprField));
    if (!TrimText(for_text).empty()) {
      o->for_expr = CompileStored(for_text);
      if (o->for_expr == nullptr || parser::ExprType(o->for_expr) != 'L')
        throw OpenFailure{err::kCorruptedIndex};
      o->has_for = true;
    }
  }
  const char type = parser::ExprType(o->key_expr);
  o->shape = ShapeOf(*o, type);
  o->key_type =
      o->shape.kind == KeyKind::kChar ? 'C' : (o->shape.kind == KeyKind::kDate ? 'D' : 'N');
  o->key_decimals = parser::ExprDecimals(o->key_expr);
  o->char_key = o->shape.kind == KeyKind::kChar;
  o->unique = (an[anc::kKeyFormat] & anc::kFormatUnique) != 0 || an[anc::kUnique] != 0;
  IndexOrder& order = *o;
  a.slots[static_cast<size_t>(t)] = std::move(o);

  if (t == 1) {
    AttachPathUser(a);
    ResetPath(a, order);
  }
  const int32_t count = RefreshedTableCount();
  if (count == 0) {
    order.bof = order.eof = true;
    BlankKey(order, order.cur_key.data());
    order.node.fill(0);
    order.cur_block = 0;
    order.position = 0;
    return;
  }
  if (t == 1) {
    // The table moves to the first visible record in key order.
    int32_t r = First(a, order);
    while (!order.eof && r >= 1 && r <= count) {
      engine::Dbf4RawGo(r);
      if (engine::IsVisible()) break;
      r = Next(a, order);
    }
    if (order.eof || r < 1 || r > count) GoPastEnd(a, order);
  }
  if (order.char_key) {
    if (BlankRecordKeyLength(order) != static_cast<size_t>(order.shape.key_len)) {
      throw OpenFailure{err::kInvalidSize};
    }
  }
  RefreshKey(a, order);
}

}  // namespace

bool OpenIndex(const std::string& file_name) {
  MdxArea* a = EnsureMdx();
  if (a == nullptr) return false;
  const std::string unable = "Unable to open index: " + file_name + " [OpenIndex/Set_Index_To]";
  int mode = engine::FileOpenMode();
  if (mode == -1)
    mode = engine::IsExclusive() ? plat::kModeReadWriteDenyAll : plat::kModeReadWriteDenyNone;
  std::unique_ptr<plat::File> file;
  uint16_t rc = plat::CurrentEnv().Open(file_name, mode, &file);
  if ((rc == plat::kErrAccessDenied || rc == plat::kErrWriteProtected) &&
      engine::FileOpenMode() == -1) {
    // An index nobody here may write (a read-only file or disc) is read
    // with the same sharing; a change of the table would then fail on it.
    mode = (mode & 0x70) | plat::kAccessRead;
    rc = plat::CurrentEnv().Open(file_name, mode, &file);
  }
  if (rc != 0) Raise(rc, unable);
  uint64_t size = 0;
  rc = file->Size(&size);
  if (rc != 0) Raise(rc, unable);
  if (size < kMinFileSize) Raise(err::kCorruptedIndex, unable);
  size_t got = 0;
  rc = file->ReadAt(0, a->header.data(), kHeaderSize, &got);
  if (rc != 0) Raise(rc, unable);
  if (got < kHeaderSize) Raise(err::kCorruptedIndex, unable);
  a->file = std::move(file);
  a->file_name = file_name;
  a->file_size = size;
  a->header_modified = false;
  a->natural = false;
  // Pages stay in memory while no other program may write the file, or,
  // in shared use, until the semaphore file's change counter says that one
  // has (every index operation looks at it inside its bracket before it
  // reads a page, and the cache goes with the anchors read again).
  const int share = mode & 0x70;
  a->cache.Enable(share == plat::kShareCompat || share == plat::kShareDenyAll ||
                  share == plat::kShareDenyWrite || a->sem != nullptr);
  const int tags = a->header[hdr::kTagCount];
  try {
    if (tags > kMaxTags) throw OpenFailure{err::kCorruptedIndex};
    for (int t = 1; t <= tags; ++t) {
      ReadBracketScope bracket;
      OpenTag(*a, t);
    }
  } catch (const OpenFailure& f) {
    DropMdx();
    if (f.code == err::kInvalidSize) {
      Raise(err::kInvalidSize,
            "Incorrect key length: Must be 1 to 100. " + file_name + " [OpenIndex/Set_Index_To]");
    }
    Raise(err::kCorruptedIndex, "Invalid dBASE key expression or corrupted index file " + file_name +
                   " [OpenIndex/Set_Index_To]");
  } catch (...) {
    // A page or record failure while positioning: already reported.
    DropMdx();
    throw;
  }
  return a->Controlling() != nullptr || tags == 0;
}

}  // namespace mdx

// ---- Anchors ---------------------------------------------------------------------

void WriteAnchor(int slot) {
  MdxArea* a = mdx::CurrentMdx();
  if (a == nullptr || slot < 1 || slot > mdx::kMaxTags) return;
  IndexOrder* o = a->slots[static_cast<size_t>(slot)].get();
  if (o == nullptr) return;
  uint16_t rc = plat::kErrInvalidHandle;
  if (a->file) {
    rc = a->file->WriteAt(static_cast<uint64_t>(o->header_block) * mdx::kBlockSize,
                          o->anchor.data(), mdx::kAnchorSize);
  }
  if (rc != 0)
    mdx::Raise(rc, "Error writing index file:  " + mdx::TagText(*a, *o) + " [WriteAnchor]");
  o->anchor_modified = false;
}

void ReadAnchorNodes() {
  MdxArea* a = mdx::CurrentMdx();
  if (a == nullptr || !a->file) return;
  // Nodes held in memory may have been rewritten: neither the cache nor
  // the path stack keeps any of this file's.
  a->cache.Clear();
  mdx::IndexState& st = mdx::State();
  if (st.path_serial == a->serial) {
    st.path.clear();
    mdx::ClearPathOwner();
  }
  for (int s = 1; s <= mdx::kMaxTags; ++s) {
    IndexOrder* o = a->slots[static_cast<size_t>(s)].get();
    if (o == nullptr) continue;
    uint64_t size = a->file_size;
    a->file->Size(&size);
    a->file_size = size;
    std::array<uint8_t, mdx::kAnchorSize> fresh{};
    uint16_t rc = mdx::ReadAnchor(*a->file, a->file_size, o->header_block, fresh.data());
    if (rc != 0) {
      ReportError(rc, "Error reading index file:  " + mdx::TagText(*a, *o) + " [ReadAnchorNodes]");
      return;
    }
    // The geometry of a tag never changes after it is made; a header that
    // says otherwise has been damaged.
    if (std::memcmp(fresh.data() + mdx::anc::kKeyFormat, o->anchor.data() + mdx::anc::kKeyFormat,
                    mdx::anc::kUnique + 1 - mdx::anc::kKeyFormat) != 0) {
      ReportError(err::kCorruptedIndex, "Error reading index file:  " + mdx::TagText(*a, *o) + " [ReadAnchorNodes]");
      return;
    }
    o->anchor = fresh;
    o->anchor_modified = false;
  }
}

// ---- Closing ------------------------------------------------------------------------

namespace {

void CloseOrder(MdxArea& a, int slot) {
  std::unique_ptr<IndexOrder>& o = a.slots[static_cast<size_t>(slot)];
  if (!o) return;
  if (o->anchor_modified && a.file) {
    const std::string tag = mdx::TagText(a, *o);
    if (engine::IsExclusive()) {
      WriteAnchor(slot);
    } else {
      uint16_t rc = engine::LockRange(false, *a.file, 0, 1);
      if (rc != 0) {
        ReportError(rc, "Could not lock index for writing anchor node " + tag);
      } else {
        WriteAnchor(slot);
        rc = engine::LockRange(true, *a.file, 0, 1);
        if (rc != 0) ReportError(rc, "Could not unlock index after writing anchor node " + tag);
      }
    }
  }
  o.reset();
}

}  // namespace

void CloseIndexes() {
  MdxArea* a = mdx::CurrentMdx();
  if (a == nullptr) return;
  a->natural = false;
  ErrorHandlingOff off;
  for (int s = 1; s <= mdx::kMaxTags; ++s) {
    try {
      CloseOrder(*a, s);
    } catch (const EDerodError&) {
      a->slots[static_cast<size_t>(s)].reset();
    }
  }
  mdx::FlushHeader(*a);
  a->file.reset();
  // The last order closed: the program logs out of the semaphore file.
  mdx::DropMdx();
}

bool SetIndexTo(const std::string& file_name) {
  if (engine::CheckInUse("SetIndexTo")) return false;
  const std::string name = mdx::CompleteIndexName(file_name);
  CloseIndexes();
  if (!plat::CurrentEnv().Exists(name)) {
    ReportError(err::kFileNotFound, "SetIndexTo(" + name + ")");
    return false;
  }
  bool ok = false;
  try {
    if (!engine::IsExclusive()) {
      // Shared use: log into the semaphore file first (on a read-only disc
      // the login finds none and makes none, and the index is read without).
      SetErrorCode(err::kNoError);
      HandleSemafore(LOGIN);
      mdx::MdxArea* a = mdx::CurrentMdx();
      if (ErrorCode() != 0 || a == nullptr) {
        mdx::DropMdx();
        return false;
      }
    }
    ok = mdx::OpenIndex(name);
  } catch (const EDerodError& e) {
    ok = false;
    // A handler that raised took the message along.
    if (ErrorMessage().empty()) {
      const std::string text = e.what();
      const size_t line = text.find("\r\n");
      SetErrorWithoutHandling(ErrorCode(), line == std::string::npos ? text : text.substr(line + 2));
    }
  }
  if (!ok) {
    // The failure that ended the open stays the one the caller reads.
    const uint16_t code = ErrorCode();
    const std::string message = ErrorMessage();
    CloseIndexes();
    if (code != 0) SetErrorWithoutHandling(code, message);
  }
  return ok;
}

std::string Mdx() {
  MdxArea* a = mdx::CurrentMdx();
  return a != nullptr && a->file ? a->file_name : std::string();
}

void TagList(const std::string& file_name, std::vector<std::string>* list) {
  list->clear();
  if (TrimText(file_name).empty()) return;
  const std::string name = mdx::CompleteIndexName(file_name);
  plat::Env& env = plat::CurrentEnv();
  if (!env.Exists(name)) return;
  // The work area's own index is read through its open file: opening it a
  // second time would collide with the table's exclusive use.
  std::unique_ptr<plat::File> opened;
  plat::File* file = nullptr;
  MdxArea* a = mdx::CurrentMdx();
  if (a != nullptr && a->file && a->file_name == name) {
    file = a->file.get();
  } else {
    if (env.Open(name, plat::kModeReadDenyNone, &opened) != 0) return;
    file = opened.get();
  }
  uint64_t size = 0;
  if (file->Size(&size) != 0) return;
  std::array<uint8_t, mdx::kHeaderSize> header{};
  size_t got = 0;
  if (file->ReadAt(0, header.data(), header.size(), &got) != 0 || got < header.size()) return;
  const int tags = std::min<int>(header[mdx::hdr::kTagCount], mdx::kMaxTags);
  for (int t = 1; t <= tags; ++t) {
    const uint8_t* entry = &header[mdx::tag::Entry(t)];
    std::array<uint8_t, mdx::kAnchorSize> anchor{};
    if (mdx::ReadAnchor(*file, size, mdx::Get32(entry + mdx::tag::kHeaderBlock), anchor.data()) !=
        0) {
      continue;
    }
    const std::string tag_name =
        TrimText(std::string(mdx::FieldText(entry + mdx::tag::kName, mdx::tag::kNameField)));
    const std::string key =
        TrimText(std::string(mdx::FieldText(&anchor[mdx::anc::kKeyExpr], mdx::anc::kKeyExprField)));
    if (tag_name.empty() || key.empty()) continue;
    std::string for_text;
    if (anchor[mdx::anc::kHasFor] == 1) {
      for_text = TrimText(
          std::string(mdx::FieldText(&anchor[mdx::anc::kForExpr], mdx::anc::kForExprField)));
    }
    const bool descending = (anchor[mdx::anc::kKeyFormat] & mdx::anc::kFormatDescending) != 0;
    const bool unique = (anchor[mdx::anc::kKeyFormat] & mdx::anc::kFormatUnique) != 0 ||
                        anchor[mdx::anc::kUnique] != 0;
    list->push_back(tag_name + (descending ? ",T," : ",F,") + (unique ? "T," : "F,") + key);
    list->push_back(for_text);
  }
}

}  // namespace tz::index
