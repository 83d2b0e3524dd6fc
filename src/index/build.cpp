// Building index files: the file header of a new file, one tag at a time
// from the table's records (keys collected in sorted runs of at most 8,189
// items, runs beyond the first spilled to a temporary run file and merged),
// the B-tree written bottom-up in one pass of appended pages, and Reindex.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "engine/dbf_file.h"
#include "index/index_internal.h"
#include "parser/parser.h"
#include "platform/codepage.h"
#include "platform/locale.h"
#include "support/helpers.h"

namespace tz::index {

using mdx::IndexOrder;
using mdx::KeyKind;

namespace mdx {

RecordKeeper::RecordKeeper() : h_(engine::CurrentTable()) {
  current_ = h_->current;
  eof_ = h_->eof;
  bof_ = h_->bof;
  record_ = h_->record;
  decoded_ = engine::AreaRecord(engine::WorkAreaNo());
  if (decoded_ != nullptr) saved_decoded_.assign(decoded_, decoded_ + engine::DecodedRecordSize());
  // Collecting keys reads the table from start to end: through blocks of
  // whole records, also when the table is shared. The block is dropped
  // again at the end, so no read of a shared table afterwards sees it.
  read_ahead_ = h_->read_ahead;
  h_->read_ahead = true;
  // A block read earlier may be out of step with the table's size; the
  // walk fills its own.
  h_->cache_count = 0;
}

RecordKeeper::~RecordKeeper() {
  h_->read_ahead = read_ahead_;
  if (!read_ahead_) {
    h_->cache.clear();
    h_->cache.shrink_to_fit();
    h_->cache_first = 0;
    h_->cache_count = 0;
  }
  h_->current = current_;
  h_->eof = eof_;
  h_->bof = bof_;
  h_->record = record_;
  if (decoded_ != nullptr && !saved_decoded_.empty()) {
    std::memcpy(decoded_, saved_decoded_.data(), saved_decoded_.size());
  }
}

namespace {

// Fixed sizes of the build.
constexpr size_t kRunItems = 8189;     // items in memory at a time: one run
constexpr size_t kPoolBytes = 32758;   // one item pool
constexpr size_t kChunkBytes = 32756;  // run output written in chunks of whole items
constexpr size_t kWritePages = 63;     // pages gathered per write of the tree

// The index file being made by MakeIndex.
struct Making {
  std::string name;  // the index file as messages name it
  std::string path;  // where it is written (beside it until it is complete)
  std::unique_ptr<plat::File> file;
  std::array<uint8_t, kHeaderSize> header{};
  bool header_modified = false;
  uint64_t size = 0;
};

std::unique_ptr<Making>& CurrentMaking() {
  static std::unique_ptr<Making> making;
  return making;
}

// ---- Progress ---------------------------------------------------------------------

class Progress {
 public:
  explicit Progress(int32_t count) {
    const IndexState& st = State();
    if (st.progress && st.progress_ticks > 0) {
      callback_ = st.progress;
      ticks_ = st.progress_ticks;
      interval_ = 2 * (count / ticks_);
    }
    if (interval_ <= 0) interval_ = 2;
  }
  void At(int64_t n) {
    if (n % interval_ == 0) Tick();
  }
  void Tick() {
    if (callback_ && done_ < ticks_) {
      ++done_;
      callback_();
    }
  }
  void Finish() {
    while (callback_ && done_ < ticks_) Tick();
  }

 private:
  std::function<void()> callback_;
  int ticks_ = 0;
  int done_ = 0;
  int64_t interval_ = 2;
};

// ---- Items: key bytes, then the record number ---------------------------------------

struct ItemOrder {
  const KeyShape* shape;
  size_t key_len;
  int Compare(const uint8_t* a, const uint8_t* b) const {
    const int c = KeyCompare(*shape, a, b);
    if (c != 0) return c;
    const uint32_t ra = Get32(a + key_len), rb = Get32(b + key_len);
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
  }
};

struct BuildFailure {};

// The run file: sorted runs one after another, run k at k * run bytes.
class RunFile {
 public:
  explicit RunFile(size_t item_size) : item_size_(item_size) {
    chunk_ = kChunkBytes / item_size * item_size;
    out_.reserve(chunk_);
  }
  ~RunFile() {
    file_.reset();
    if (!path_.empty()) plat::CurrentEnv().Erase(path_);
  }
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  void Append(const uint8_t* item) {
    if (!file_) Create();
    out_.insert(out_.end(), item, item + item_size_);
    if (out_.size() >= chunk_) Flush();
  }
  void Flush() {
    if (out_.empty()) return;
    uint16_t rc = file_->WriteAt(written_, out_.data(), out_.size());
    if (rc != 0) Fail(rc);
    written_ += out_.size();
    out_.clear();
  }
  // Reads up to n bytes at offset; whole items only.
  size_t Read(uint64_t offset, uint8_t* buf, size_t n) {
    size_t got = 0;
    uint16_t rc = file_->ReadAt(offset, buf, n, &got);
    if (rc == 0 && got % item_size_ != 0) rc = err::kDiskReadError;
    if (rc != 0) Fail(rc);
    return got;
  }
  uint64_t written() const { return written_; }
  bool used() const { return file_ != nullptr; }

 private:
  void Create() {
    path_ = UniqueFilename();
    if (path_.empty()) throw BuildFailure{};  // reported by UniqueFilename
    uint16_t rc = plat::CurrentEnv().Open(path_, plat::kModeReadWriteDenyAll, &file_);
    if (rc != 0) {
      ReportError(rc, "Cannot open run file " + path_ + " [MakeIndex]");
      throw BuildFailure{};
    }
  }
  [[noreturn]] void Fail(uint16_t rc) {
    ReportError(rc, "Error writing run file " + path_ + " [MakeIndex]");
    throw BuildFailure{};
  }

  size_t item_size_;
  size_t chunk_;
  std::string path_;
  std::unique_ptr<plat::File> file_;
  std::vector<uint8_t> out_;
  uint64_t written_ = 0;
};

// The merge of the runs: one head per run, kept sorted by current item.
class Merger {
 public:
  Merger(RunFile& runs, const ItemOrder& order, size_t item_size, size_t run_bytes, size_t per_head)
      : runs_(runs), order_(order), item_size_(item_size) {
    const uint64_t total = runs.written();
    const size_t count = static_cast<size_t>((total + run_bytes - 1) / run_bytes);
    heads_.resize(count);
    for (size_t k = 0; k < count; ++k) {
      Head& h = heads_[k];
      h.next = static_cast<uint64_t>(k) * run_bytes;
      h.end = std::min<uint64_t>(h.next + run_bytes, total);
      h.buf.resize(per_head * item_size);
      if (Load(h)) sorted_.push_back(k);
    }
    std::sort(sorted_.begin(), sorted_.end(),
              [&](size_t a, size_t b) { return order_.Compare(Cur(a), Cur(b)) < 0; });
  }

  // The next item in sorted order, nullptr after the last. The pointer
  // stays valid until the next call.
  const uint8_t* Take() {
    if (advance_) {
      Advance();
      advance_ = false;
    }
    if (sorted_.empty()) return nullptr;
    std::memcpy(item_.data(), Cur(sorted_[0]), item_size_);
    advance_ = true;
    return item_.data();
  }

 private:
  struct Head {
    uint64_t next = 0;  // file offset of the next unread part
    uint64_t end = 0;   // end of the run
    std::vector<uint8_t> buf;
    size_t bytes = 0;
    size_t at = 0;
  };

  const uint8_t* Cur(size_t k) const { return heads_[k].buf.data() + heads_[k].at; }

  bool Load(Head& h) {
    if (h.next >= h.end) return false;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(h.buf.size(), h.end - h.next));
    h.bytes = runs_.Read(h.next, h.buf.data(), n);
    if (h.bytes == 0) return false;
    h.next += h.bytes;
    h.at = 0;
    return true;
  }

  void Advance() {
    const size_t k = sorted_[0];
    Head& h = heads_[k];
    h.at += item_size_;
    if (h.at >= h.bytes && !Load(h)) {
      sorted_.erase(sorted_.begin());
      return;
    }
    // Move head 0 to its place among the others.
    auto pos = std::lower_bound(sorted_.begin() + 1, sorted_.end(), k, [&](size_t a, size_t b) {
      return order_.Compare(Cur(a), Cur(b)) < 0;
    });
    std::rotate(sorted_.begin(), sorted_.begin() + 1, pos);
  }

  RunFile& runs_;
  const ItemOrder& order_;
  size_t item_size_;
  std::vector<Head> heads_;
  std::vector<size_t> sorted_;
  std::array<uint8_t, kMaxKeyLength + 4> item_{};
  bool advance_ = false;
};

// Writes the tree bottom-up: pages gathered 63 at a time and appended at
// the end of the file.
class TreeWriter {
 public:
  TreeWriter(Making& m, const KeyShape& shape, int levels)
      : m_(m), shape_(shape), key_len_(static_cast<size_t>(shape.key_len)) {
    levels_.resize(static_cast<size_t>(std::max(levels, 2)));
    counts_.assign(levels_.size(), 0);
    for (auto& l : levels_) l.fill(0);
    next_block_ = static_cast<uint32_t>(m.size / kBlockSize);
    buffer_.reserve(kWritePages * kPageSize);
  }

  void Add(const uint8_t* key, uint32_t record) {
    if (counts_[0] == shape_.max_keys) {
      std::array<uint8_t, kMaxKeyLength> last{};
      std::memcpy(last.data(), Key(0, counts_[0] - 1), key_len_);
      uint32_t block = WriteLevel(0);
      size_t level = 1;
      Level(level);
      PutTrailing(level, block);
      while (counts_[level] == shape_.max_keys) {
        block = WriteLevel(level);
        ++level;
        Level(level);
        PutTrailing(level, block);
      }
      // The pointer just stored becomes an item with the subtree's highest key.
      std::memcpy(ItemAt(level, counts_[level]) + 4, last.data(), key_len_);
      ++counts_[level];
    }
    uint8_t* item = ItemAt(0, counts_[0]);
    Put32(item, record);
    std::memcpy(item + 4, key, key_len_);
    ++counts_[0];
  }

  // Writes what is left; answers the root's block.
  uint32_t Finish() {
    uint32_t block = WriteLevel(0);
    for (size_t level = 1; level < levels_.size(); ++level) {
      if (counts_[level] >= 1) {
        PutTrailing(level, block);
        block = WriteLevel(level);
      }
    }
    Flush();
    return block;
  }

 private:
  void Level(size_t level) {
    if (level >= levels_.size()) {
      levels_.emplace_back().fill(0);
      counts_.push_back(0);
    }
  }
  uint8_t* ItemAt(size_t level, int i) {
    return levels_[level].data() + node::kItems + static_cast<size_t>(i) * shape_.item_len;
  }
  const uint8_t* Key(size_t level, int i) { return ItemAt(level, i) + 4; }
  void PutTrailing(size_t level, uint32_t block) { Put32(ItemAt(level, counts_[level]), block); }

  uint32_t WriteLevel(size_t level) {
    std::array<uint8_t, kPageSize>& page = levels_[level];
    Put16(page.data() + node::kCount, static_cast<uint32_t>(counts_[level]));
    buffer_.insert(buffer_.end(), page.begin(), page.end());
    const uint32_t block = next_block_;
    next_block_ += kPageSize / kBlockSize;
    page.fill(0);
    counts_[level] = 0;
    if (buffer_.size() >= kWritePages * kPageSize) Flush();
    return block;
  }

  void Flush() {
    if (buffer_.empty()) return;
    uint16_t rc = m_.file->WriteAt(m_.size, buffer_.data(), buffer_.size());
    if (rc != 0) {
      ReportError(rc, "Error writing index file " + m_.name + " [MakeIndex]");
      throw BuildFailure{};
    }
    m_.size += buffer_.size();
    buffer_.clear();
  }

  Making& m_;
  const KeyShape& shape_;
  size_t key_len_;
  std::vector<std::array<uint8_t, kPageSize>> levels_;
  std::vector<int> counts_;
  uint32_t next_block_ = 0;
  std::vector<uint8_t> buffer_;
};

int Levels(int32_t count, int max_keys) {
  int divisions = 0;
  for (int64_t n = count; n > 0; n /= max_keys) ++divisions;
  return 2 + divisions;
}

std::string FolderOf(const std::string& path) {
  std::string folder, name;
  plat::SplitPath(path, &folder, &name);
  return folder;
}

// Builds the tree of one tag into the file being made; the root's block,
// or -1 after a reported failure. *satisfied: some record passed the FOR.
int64_t BuildTree(Making& m, IndexOrder& o, bool* satisfied) {
  *satisfied = false;
  const int32_t count = RefreshedTableCount();
  const KeyShape& shape = o.shape;
  const size_t key_len = static_cast<size_t>(shape.key_len);
  const size_t item_size = key_len + 4;
  const int levels = Levels(count, shape.max_keys);

  // The space the tag takes in the index file: its full leaves, the inner
  // nodes above them, and the tag header page; and, for more keys than one
  // run holds, the run file in the temporary folder. An unknown amount of
  // free space answers the largest number and passes.
  uint64_t pages = 1;
  for (uint64_t n = static_cast<uint64_t>(count), per = static_cast<uint64_t>(shape.max_keys);;) {
    n = std::max<uint64_t>(1, (n + per - 1) / per);
    pages += n;
    if (n == 1) break;
    per = static_cast<uint64_t>(shape.max_keys) + 1;
  }
  const auto check_space = [](const std::string& folder, uint64_t bytes) {
    const uint64_t needed = (bytes + 1023) / 1024;
    const uint32_t free_kb = DiskFreeKB(folder);
    if (free_kb >= needed) return true;
    ReportError(err::kNoDiskSpace, "Available disk space: " + std::to_string(free_kb) + " KBytes;" +
                         "needed: " + std::to_string(needed) + " KBytes [MakeIndex]");
    return false;
  };
  if (!check_space(FolderOf(m.path), pages * kPageSize)) return -1;
  if (static_cast<size_t>(count) > kRunItems &&
      !check_space(plat::CurrentEnv().TempFolder(), static_cast<uint64_t>(count) * item_size)) {
    return -1;
  }

  Progress progress(count);
  const ItemOrder order{&shape, key_len};
  const size_t per_pool = kPoolBytes / item_size;
  std::vector<uint8_t> items;
  items.reserve(std::min<size_t>(kRunItems, static_cast<size_t>(count) + 1) * item_size);
  std::vector<uint32_t> sorted;
  auto sort_items = [&] {
    sorted.resize(items.size() / item_size);
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<uint32_t>(i * item_size);
    std::sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
      return order.Compare(items.data() + a, items.data() + b) < 0;
    });
  };
  RunFile runs(item_size);
  try {
    {
      RecordKeeper record_state;
      std::array<uint8_t, kMaxKeyLength + 4> item{};
      for (int32_t r = 1; r <= count; ++r) {
        progress.At(r);
        engine::Dbf4RawGo(r);
        if (ErrorCode() != 0) throw BuildFailure{};
        if (o.for_expr != nullptr) {
          const bool accepted = ForAccepts(o);
          if (ErrorCode() != 0) throw BuildFailure{};  // the condition could not be evaluated
          if (!accepted) continue;
          *satisfied = true;
        }
        MakeKey(o, item.data());
        if (ErrorCode() != 0) throw BuildFailure{};  // nor the key (a division by zero)
        Put32(item.data() + key_len, static_cast<uint32_t>(r));
        if (items.size() / item_size == kRunItems) {
          sort_items();
          for (uint32_t at : sorted) runs.Append(items.data() + at);
          items.clear();
        }
        items.insert(items.end(), item.begin(), item.begin() + static_cast<long>(item_size));
      }
    }
    sort_items();
    std::unique_ptr<Merger> merger;
    if (runs.used()) {
      for (uint32_t at : sorted) runs.Append(items.data() + at);
      runs.Flush();
      items.clear();
      items.shrink_to_fit();
      sorted.clear();
      const size_t run_count = static_cast<size_t>((runs.written() + kRunItems * item_size - 1) /
                                                   (kRunItems * item_size));
      const size_t pools = (kRunItems + per_pool - 1) / per_pool;
      const size_t per_head = std::max<size_t>(1, per_pool / ((run_count - 1) / pools + 1));
      merger = std::make_unique<Merger>(runs, order, item_size, kRunItems * item_size, per_head);
    }

    TreeWriter writer(m, shape, levels);
    std::array<uint8_t, kMaxKeyLength> previous{};
    bool have_previous = false;
    int64_t taken = 0;
    size_t next_sorted = 0;
    for (;;) {
      const uint8_t* it;
      if (merger) {
        it = merger->Take();
      } else {
        it = next_sorted < sorted.size() ? items.data() + sorted[next_sorted++] : nullptr;
      }
      if (it == nullptr) break;
      progress.At(++taken);
      if (o.unique) {
        if (have_previous && KeyCompare(shape, it, previous.data()) == 0) continue;
        std::memcpy(previous.data(), it, key_len);
        have_previous = true;
      }
      writer.Add(it, Get32(it + key_len));
    }
    const uint32_t root = writer.Finish();
    progress.Finish();
    return root;
  } catch (const BuildFailure&) {
    return -1;
  }
}

// The name tree of the tag table, rebuilt from tags 1 to the tag count.
void RebuildNameTree(std::array<uint8_t, kHeaderSize>& header) {
  const int count = std::min<int>(header[hdr::kTagCount], kMaxTags);
  for (int n = 0; n < kTagEntries; ++n) {
    uint8_t* e = &header[tag::Entry(n)];
    e[tag::kLeft] = e[tag::kRight] = e[tag::kParent] = 0;
  }
  if (count < 1) return;
  header[tag::Entry(0) + tag::kRight] = 1;
  for (int t = 2; t <= count; ++t) {
    const uint8_t* name = &header[tag::Entry(t) + tag::kName];
    int cur = 1;
    for (int depth = 0; depth < kTagEntries; ++depth) {
      uint8_t* e = &header[tag::Entry(cur)];
      const bool lower = std::memcmp(name, e + tag::kName, tag::kNameField) < 0;
      uint8_t& child = lower ? e[tag::kLeft] : e[tag::kRight];
      if (child == 0) {
        child = static_cast<uint8_t>(t);
        header[tag::Entry(t) + tag::kParent] = static_cast<uint8_t>(cur);
        break;
      }
      cur = child;
    }
  }
}

// Removes the tag of this (upper-case) name from the tag table: the last
// entry moves into its place.
void RemoveTagEntry(std::array<uint8_t, kHeaderSize>& header, const std::string& name) {
  const int count = std::min<int>(header[hdr::kTagCount], kMaxTags);
  for (int t = 1; t <= count; ++t) {
    uint8_t* e = &header[tag::Entry(t)];
    if (std::string(FieldText(e + tag::kName, tag::kNameField)) != name) continue;
    if (t != count) std::memcpy(e, &header[tag::Entry(count)], kTagEntrySize);
    std::memset(&header[tag::Entry(count)], 0, kTagEntrySize);
    header[hdr::kTagCount] = static_cast<uint8_t>(count - 1);
    return;
  }
}

}  // namespace

namespace {

// CreateMdxHeader writing to path, its messages naming file_name.
bool CreateMdxHeaderAt(const std::string& path, const std::string& file_name) {
  auto m = std::make_unique<Making>();
  m->name = file_name;
  m->path = path;
  plat::Env& env = plat::CurrentEnv();
  if (env.Exists(path)) {
    uint16_t rc = env.Open(path, plat::kModeReadWriteDenyAll, &m->file);
    size_t got = 0;
    if (rc == 0) rc = m->file->Size(&m->size);
    if (rc == 0) rc = m->file->ReadAt(0, m->header.data(), kHeaderSize, &got);
    if (rc == 0 && (got < kHeaderSize || m->header[hdr::kTagCount] > kMaxTags)) rc = err::kCorruptedIndex;
    if (rc != 0) {
      ReportError(rc, "Unable to open index: " + file_name + " [CreateMdxHeader]");
      return false;
    }
  } else {
    uint16_t rc = env.Create(path, plat::kModeReadWriteDenyAll, &m->file);
    if (rc != 0) {
      ReportError(rc, "Unable to create index: " + file_name + " [CreateMdxHeader]");
      return false;
    }
    std::array<uint8_t, kHeaderSize>& h = m->header;
    const plat::Ymd today = plat::Today();
    const uint8_t date[3] = {static_cast<uint8_t>(today.year - 1900),
                             static_cast<uint8_t>(today.month), static_cast<uint8_t>(today.day)};
    h[hdr::kVersion] = 2;
    std::memcpy(&h[hdr::kCreated], date, 3);
    std::string folder, base;
    plat::SplitPath(engine::AreaFileName(), &folder, &base);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    std::memcpy(&h[hdr::kTableName], base.data(), std::min(base.size(), hdr::kTableNameLength));
    Put16(&h[hdr::kBlocksPerPage], kPageSize / kBlockSize);
    Put16(&h[hdr::kPageBytes], kPageSize);
    h[hdr::kProduction] = 1;
    h[hdr::kEntries] = kTagEntries;
    Put16(&h[hdr::kEntryLength], kTagEntrySize);
    h[hdr::kTagCount] = 0;
    std::memcpy(&h[hdr::kUpdated], date, 3);
    rc = m->file->WriteAt(0, h.data(), kHeaderSize);
    if (rc != 0) {
      ReportError(rc, "Error writing index file " + file_name + " [MakeIndex]");
      return false;
    }
    m->size = kHeaderSize;
  }
  CurrentMaking() = std::move(m);
  return true;
}

}  // namespace

bool CreateMdxHeader(const std::string& file_name) { return CreateMdxHeaderAt(file_name, file_name); }

bool AddIndexTag(const TagDef& def) {
  SetErrorCode(err::kNoError);
  Making* m = CurrentMaking().get();
  if (m == nullptr || !m->file) return false;
  std::string name = TrimText(def.name);
  if (name.size() > kTagNameLength) name.resize(kTagNameLength);
  name = plat::AnsiUpperText(name);
  auto fail = [](uint16_t code, const std::string& message) {
    ReportError(code, message + " [AddIndexTag()]");
    return false;
  };
  const std::string for_text = TrimText(def.for_expr);
  if (!for_text.empty()) {
    const uint16_t code = parser::CheckExpr(for_text, false);
    if (code != 0) return fail(code, "Invalid FOR expression for " + name);
  }
  if (def.key.size() > kMaxExprText || for_text.size() > kMaxExprText) {
    return fail(err::kKeyExpressionTooLong, "Expression length exceeds 100 bytes");
  }
  // The tag table holds 47 tags; a new name beyond that has no entry.
  const int count = std::min<int>(m->header[hdr::kTagCount], kMaxTags);
  bool replaces = false;
  for (int t = 1; t <= count; ++t) {
    if (std::string(FieldText(&m->header[tag::Entry(t) + tag::kName], tag::kNameField)) == name) {
      replaces = true;
    }
  }
  if (!replaces && count >= kMaxTags) return fail(err::kInvalidParameter, "Too many tags in index file " + m->name);

  IndexOrder o;
  o.key_expr = parser::AssignExpr(def.key);
  if (o.key_expr == nullptr) return false;
  o.name = name;
  o.shape.descending = def.descending;
  o.unique = def.unique;
  const char type = parser::ExprType(o.key_expr);
  int key_len = 0;
  switch (type) {
    case 'C': {
      o.shape.kind = KeyKind::kChar;
      o.char_key = true;
      if (parser::EvaluateExpr(o.key_expr) != nullptr) {
        key_len = static_cast<int>(parser::ExprTextResult(o.key_expr).size());
      }
      break;
    }
    case 'N':
    case 'F':
      o.shape.kind = KeyKind::kNumeric;
      key_len = static_cast<int>(kNumericKeyLength);
      break;
    case 'D':
      o.shape.kind = KeyKind::kDate;
      key_len = static_cast<int>(kDateKeyLength);
      break;
    default: return fail(err::kInternalError, "Wrong parser return type");
  }
  if (key_len < 1 || key_len > kMaxKeyLength) {
    return fail(err::kInvalidSize, "Incorrect key length: Must be 1 to 100.");
  }
  o.key_type = type == 'F' ? 'N' : type;
  o.key_decimals = parser::ExprDecimals(o.key_expr);
  o.shape.key_len = key_len;
  o.shape.item_len = ItemLength(key_len);
  o.shape.max_keys = MaxKeys(o.shape.item_len);
  if (!for_text.empty()) {
    o.for_expr = parser::AssignExpr(for_text);
    if (o.for_expr == nullptr) return false;
  }

  bool satisfied = false;
  const int64_t root = BuildTree(*m, o, &satisfied);
  if (root <= 0) return false;

  // The tag header page lies at the end of the file, after its tree.
  const uint32_t header_block = static_cast<uint32_t>(m->size / kBlockSize);
  std::array<uint8_t, kPageSize> page{};
  Put32(&page[anc::kRoot], static_cast<uint32_t>(root));
  page[anc::kKeyFormat] =
      static_cast<uint8_t>(anc::kFormatAlways | (def.descending ? anc::kFormatDescending : 0) |
                           (def.unique ? anc::kFormatUnique : 0));
  page[anc::kKeyType] = static_cast<uint8_t>(o.key_type);
  Put16(&page[anc::kKeyLength], static_cast<uint32_t>(key_len));
  Put16(&page[anc::kMaxKeys], static_cast<uint32_t>(o.shape.max_keys));
  Put16(&page[anc::kDateFlag], o.key_type == 'D' ? 1 : 0);
  Put16(&page[anc::kItemLength], static_cast<uint32_t>(o.shape.item_len));
  page[anc::kUnique] = def.unique ? 1 : 0;
  std::memcpy(&page[anc::kKeyExpr], def.key.data(), def.key.size());
  if (!for_text.empty()) {
    page[anc::kHasFor] = 1;
    page[anc::kForSatisfied] = satisfied ? 1 : 0;
    std::memcpy(&page[anc::kForExpr], for_text.data(), for_text.size());
  }
  uint16_t rc = m->file->WriteAt(m->size, page.data(), kPageSize);
  if (rc != 0) {
    ReportError(rc, "Error writing index file " + m->name + " [MakeIndex]");
    return false;
  }
  m->size += kPageSize;

  RemoveTagEntry(m->header, name);
  const int t = m->header[hdr::kTagCount] + 1;
  m->header[hdr::kTagCount] = static_cast<uint8_t>(t);
  uint8_t* e = &m->header[tag::Entry(t)];
  std::memset(e, 0, kTagEntrySize);
  Put32(e + tag::kHeaderBlock, header_block);
  std::memcpy(e + tag::kName, name.data(), name.size());
  e[tag::kTwo] = 2;
  e[tag::kKeyType] = static_cast<uint8_t>(o.key_type);
  RebuildNameTree(m->header);
  // The file's size in blocks: other programs put their next page there.
  Put32(&m->header[hdr::kPageCount], static_cast<uint32_t>(m->size / kBlockSize));
  m->header_modified = true;
  return true;
}

}  // namespace mdx

void SetIndexProgress(std::function<void()> callback, int ticks) {
  mdx::IndexState& st = mdx::State();
  if (!callback || ticks <= 0) {
    st.progress = nullptr;
    st.progress_ticks = 0;
    return;
  }
  st.progress = std::move(callback);
  st.progress_ticks = ticks;
}

namespace {

// Ends a build whatever happens inside it: the header and tag table are
// written when they changed, the file is closed, and a table reopened for
// exclusive use is reopened shared.
class MakeScope {
 public:
  explicit MakeScope(const std::string& name) : name_(name) {}
  // A build that did not complete leaves the file it was writing behind
  // only as long as it runs: the index it was to replace stays as it was.
  ~MakeScope() {
    mdx::CurrentMaking().reset();
    if (!built_.empty()) plat::CurrentEnv().Erase(built_);
    if (reopened_) engine::ReopenArea(false);
  }
  MakeScope(const MakeScope&) = delete;
  MakeScope& operator=(const MakeScope&) = delete;

  void Reopened() { reopened_ = true; }
  void Building(const std::string& path) { built_ = path; }
  // The normal end: the header is written and the file closed; a complete
  // file takes the place of the old index. Failures are reported.
  bool Close(bool ok) {
    if (mdx::Making* m = mdx::CurrentMaking().get()) {
      if (ok && m->header_modified) {
        const uint16_t rc = m->file->WriteAt(0, m->header.data(), mdx::kHeaderSize);
        if (rc != 0) {
          ReportError(rc, "Error writing index file " + name_ + " [MakeIndex]");
          ok = false;
        }
        m->header_modified = false;
      }
      if (ok && m->file) {
        const uint16_t rc = m->file->Flush();
        if (rc != 0) {
          ReportError(rc, "Error writing index file " + name_ + " [MakeIndex]");
          ok = false;
        }
      }
      mdx::CurrentMaking().reset();
    }
    if (ok && !built_.empty()) {
      ok = ReplaceIndexFile(built_, name_);
      if (ok) built_.clear();
    }
    if (!built_.empty()) {
      plat::CurrentEnv().Erase(built_);
      built_.clear();
    }
    if (reopened_) {
      reopened_ = false;
      const uint16_t rc = engine::ReopenArea(false);
      if (rc != 0) {
        ReportError(rc, "Cannot_Reopen_Database_Sharable MakeIndex(" + name_ + ")");
        return false;
      }
    }
    return ok;
  }

 private:
  // Puts the complete file built in the place of name: the old index is
  // renamed aside first and comes back when the new one cannot take its
  // name.
  static bool ReplaceIndexFile(const std::string& built, const std::string& name) {
    plat::Env& env = plat::CurrentEnv();
    const std::string aside = name + ".old";
    const bool had_old = env.Exists(name);
    if (had_old) {
      if (env.Exists(aside)) env.Erase(aside);
      const uint16_t rc = env.Rename(name, aside);
      if (rc != 0) {
        ReportError(rc, "Cannot replace index file " + name + " [MakeIndex]");
        return false;
      }
    }
    const uint16_t rc = env.Rename(built, name);
    if (rc != 0) {
      if (had_old) env.Rename(aside, name);
      ReportError(rc, "Cannot replace index file " + name + " [MakeIndex]");
      return false;
    }
    if (had_old) env.Erase(aside);
    return true;
  }

  std::string name_;
  std::string built_;
  bool reopened_ = false;
};

// Whether another open (here or in another program) holds the file.
bool HeldElsewhere(const std::string& name) {
  std::unique_ptr<plat::File> probe;
  const uint16_t rc = plat::CurrentEnv().Open(name, plat::kModeReadWriteDenyAll, &probe);
  return rc == plat::kErrAccessDenied || rc == plat::kErrSharingViolation;
}

}  // namespace

bool MakeIndex(const std::vector<TagDef>& tags, const std::string& file_name) {
  if (engine::CheckInUse("MakeIndex")) return false;
  const std::string name = mdx::CompleteIndexName(file_name);
  CloseIndexes();
  plat::Env& env = plat::CurrentEnv();
  MakeScope scope(name);
  // Another program using the index must let go of it before it is
  // replaced: the table is taken for exclusive use meanwhile.
  if (!engine::IsExclusive() && env.Exists(name) && HeldElsewhere(name)) {
    if (engine::ReopenArea(true) != 0) {
      ReportError(err::kExclusiveRequired, engine::AreaFileName() + " MakeIndex(" + name + ")");
      return false;
    }
    scope.Reopened();
  }
  // The new file is written beside the old one, which stays untouched and
  // usable until the new one is complete.
  const std::string built = name + ".new";
  if (env.Exists(built)) {
    const uint16_t rc = env.Erase(built);
    if (rc != 0) {
      ReportError(rc, "Cannot erase index file " + built + " [MakeIndex]");
      return scope.Close(false);
    }
  }
  scope.Building(built);
  bool ok = mdx::CreateMdxHeaderAt(built, name);
  for (size_t i = 0; ok && i < tags.size() && !tags[i].name.empty(); ++i) {
    ok = mdx::AddIndexTag(tags[i]);
  }
  return scope.Close(ok);
}

namespace {

// Opens the index again after a failed rebuild; the rebuild's failure stays
// the one in the error state.
void ReopenAfterFailure(const std::string& name, const std::string& controlling) {
  const uint16_t code = ErrorCode();
  const std::string message = ErrorMessage();
  {
    ErrorHandlingOff off;
    try {
      if (SetIndexTo(name) && !controlling.empty()) SetOrderToTag(controlling);
    } catch (const EDerodError&) {
    }
  }
  SetErrorWithoutHandling(code, message);
}

// Rebuilds the open index from its own tag headers; after a failure the
// old index is opened again when `reopen`, otherwise the area stays
// without index.
bool Rebuild(bool reopen) {
  if (engine::CheckInUse("Reindex")) return false;
  mdx::MdxArea* a = mdx::CurrentMdx();
  if (a == nullptr || !a->file) mdx::RaiseNotOpen("Reindex");
  if (a->file_name.empty()) return false;
  const std::string name = a->file_name;
  const std::string controlling = CurrentTagName();
  // One definition per tag, in tag-number order whatever slot holds it.
  std::vector<TagDef> defs(static_cast<size_t>(a->TagCount()));
  for (const auto& slot : a->slots) {
    const IndexOrder* o = slot.get();
    if (o == nullptr || o->tag < 1 || o->tag > a->TagCount()) continue;
    TagDef& d = defs[static_cast<size_t>(o->tag - 1)];
    d.name = o->name;
    d.key = std::string(mdx::FieldText(&o->anchor[mdx::anc::kKeyExpr], mdx::anc::kKeyExprField));
    if (o->anchor[mdx::anc::kHasFor] == 1) {
      d.for_expr =
          std::string(mdx::FieldText(&o->anchor[mdx::anc::kForExpr], mdx::anc::kForExprField));
    }
    d.descending = (o->anchor[mdx::anc::kKeyFormat] & mdx::anc::kFormatDescending) != 0;
    d.unique = (o->anchor[mdx::anc::kKeyFormat] & mdx::anc::kFormatUnique) != 0;
  }
  // A tag that could not be described ends the list, as an empty name does.
  // When the build fails the old index, untouched, is opened again if
  // `reopen`.
  bool built = false;
  try {
    built = MakeIndex(defs, name);
  } catch (const EDerodError&) {
    if (reopen) ReopenAfterFailure(name, controlling);
    throw;
  }
  if (!built) {
    if (reopen) ReopenAfterFailure(name, controlling);
    return false;
  }
  if (!SetIndexTo(name)) return false;
  return SetOrderToTag(controlling);
}

}  // namespace

bool Reindex() { return Rebuild(true); }

namespace mdx {

bool ReindexAfterZap() {
  const MdxArea* a = CurrentMdx();
  const std::string name = a != nullptr ? a->file_name : std::string();
  // The old index must not be opened again: its keys point at the records
  // that are gone. The failure is reported once, with the way back.
  bool rebuilt = false;
  {
    ErrorHandlingOff off;
    try {
      rebuilt = Rebuild(false);
    } catch (const EDerodError& e) {
      if (ErrorMessage().empty()) {
        const std::string text = e.what();
        const size_t line = text.find("\r\n");
        SetErrorWithoutHandling(ErrorCode(),
                                line == std::string::npos ? text : text.substr(line + 2));
      }
    }
  }
  if (rebuilt) return true;
  const uint16_t code = ErrorCode() != 0 ? ErrorCode() : err::kIndexNotOpen;
  const std::string message = ErrorMessage();
  {
    ErrorHandlingOff off;
    CloseIndexes();
  }
  ReportError(code, message + (message.empty() ? "" : " ") + "Index " + name +
                        " closed after ZAP: it still holds the keys of the records that were "
                        "removed; rebuild it (SetIndexTo, then Reindex) before it is used "
                        "again [Zap]");
  return false;
}

}  // namespace mdx

}  // namespace tz::index
