// The engine-wide index state, the index block of a work area, error
// raising, page access (path stack, cache, file) and the path stack.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/index_state.h"
#include "parser/parser.h"

namespace tz::index::mdx {

IndexOrder::~IndexOrder() {
  parser::FreeExpr(key_expr);
  parser::FreeExpr(for_expr);
}

MdxArea::MdxArea() { serial = State().next_serial++; }

MdxArea::~MdxArea() {
  // A block that goes with its work area without a logout still takes its
  // count out of the semaphore file.
  if (run_depth > 0) ForgetReadRun(*this);
  if (sem) AbandonLogin(*this);
  if (path_user) DetachPathUser(*this);
}

int MdxArea::TagCount() const {
  const int n = header[hdr::kTagCount];
  return n > kMaxTags ? kMaxTags : n;
}

MdxArea* CurrentMdx() {
  std::unique_ptr<engine::IndexAreaData>* slot = engine::IndexArea();
  if (slot == nullptr || !*slot) return nullptr;
  return static_cast<MdxArea*>(slot->get());
}

MdxArea* EnsureMdx() {
  int area_no = 0;
  std::unique_ptr<engine::IndexAreaData>* slot = engine::IndexArea(&area_no);
  if (slot == nullptr) return nullptr;
  if (!*slot) *slot = std::make_unique<MdxArea>();
  auto* a = static_cast<MdxArea*>(slot->get());
  a->area_no = area_no;
  return a;
}

MdxArea* OpenMdx() {
  MdxArea* a = CurrentMdx();
  return a != nullptr && a->IsOpen() ? a : nullptr;
}

IndexOrder* WorkingOrder(MdxArea& a) {
  const int w = State().working;
  if (w < 1 || w > kMaxTags) return nullptr;
  return a.slots[static_cast<size_t>(w)].get();
}

void Raise(uint16_t code, const std::string& message) {
  // With immediate handling on, the handler halts or raises by itself; with
  // it off the operation still has to end here.
  ReportError(code, message);
  throw EDerodError(ErrorText(code) + "\r\n" + message, code);
}

std::string TagText(const MdxArea& a, const IndexOrder& o) {
  return a.file_name + " [tag: " + o.name + "]";
}

void RaiseNotOpen(const std::string& operation) {
  Raise(err::kIndexNotOpen,
        "Index not open. (DBF=" + engine::AreaFileName() + ") [" + operation + "]");
}

int32_t TableCount() {
  const engine::DbfHandle* h = engine::CurrentTable();
  return h == nullptr ? 0 : h->rec_count;
}

int32_t RefreshedTableCount() {
  if (engine::CurrentTable() == nullptr) return 0;
  engine::RefreshRecCount();
  return TableCount();
}

// ---- Page cache --------------------------------------------------------------

const uint8_t* PageCache::Find(uint32_t block) {
  if (!enabled_) return nullptr;
  auto it = where_.find(block);
  if (it == where_.end()) return nullptr;
  Slot& slot = slots_[it->second];
  slot.used = true;
  return slot.page.data();
}

void PageCache::Offer(uint32_t block, const uint8_t* page, bool inner) {
  if (!enabled_) return;
  auto it = where_.find(block);
  if (it != where_.end()) {
    Slot& slot = slots_[it->second];
    std::memcpy(slot.page.data(), page, kPageSize);
    slot.inner = inner;
    return;
  }
  size_t at;
  if (slots_.size() < kMaxPages) {
    at = slots_.size();
    slots_.emplace_back();
  } else {
    // The clock: the first leaf not touched since the hand last passed.
    // Inner nodes are passed over; a cache full of inner nodes takes no
    // more pages.
    size_t tries = 0;
    for (;;) {
      if (++tries > 2 * slots_.size()) return;
      Slot& s = slots_[hand_];
      at = hand_;
      hand_ = (hand_ + 1) % slots_.size();
      if (s.inner) continue;
      if (s.used) {
        s.used = false;
        continue;
      }
      break;
    }
    where_.erase(slots_[at].block);
  }
  Slot& slot = slots_[at];
  slot.block = block;
  slot.inner = inner;
  slot.used = false;
  std::memcpy(slot.page.data(), page, kPageSize);
  where_[block] = at;
}

void PageCache::Prefetch(uint32_t block) const {
  if (!enabled_) return;
  const auto it = where_.find(block);
  if (it == where_.end()) return;
  const uint8_t* page = slots_[it->second].page.data();
  for (size_t at = 0; at < kPageSize; at += 64) __builtin_prefetch(page + at);
}

void PageCache::Update(uint32_t block, const uint8_t* page) {
  if (!enabled_) return;
  auto it = where_.find(block);
  if (it != where_.end()) std::memcpy(slots_[it->second].page.data(), page, kPageSize);
}

void PageCache::Clear() {
  where_.clear();
  slots_.clear();
  slots_.shrink_to_fit();
  hand_ = 0;
}

// ---- Page access ---------------------------------------------------------------

namespace {

int SlotOf(const MdxArea& a, const IndexOrder& o) {
  for (int s = 1; s <= kMaxTags; ++s) {
    if (a.slots[static_cast<size_t>(s)].get() == &o) return s;
  }
  return 0;
}

// I4: the page lies after the header and inside the file. The file may
// have grown since it was measured (pages appended), so a block past the
// known end is checked once more against the file itself.
void CheckPageBlock(MdxArea& a, const IndexOrder& o, uint32_t block) {
  const uint64_t end = static_cast<uint64_t>(block) * kBlockSize + kPageSize;
  // Pages start at even blocks.
  const bool page_start = block >= kFirstPageBlock && (block - kFirstPageBlock) % 2 == 0;
  if (page_start && end <= a.file_size) return;
  if (page_start && a.file) {
    uint64_t size = 0;
    if (a.file->Size(&size) == 0) a.file_size = size;
    if (end <= a.file_size) return;
  }
  Raise(err::kCorruptedIndex, "Invalid node pointer " + std::to_string(block) + " in " + TagText(a, o) +
                 " [SeekAndRead]");
}

}  // namespace

bool SeekAndRead(MdxArea& a, IndexOrder& o, uint32_t block, uint8_t* buffer) {
  IndexState& s = State();
  if (s.path_serial == a.serial) {
    for (const PathEntry& e : s.path) {
      if (e.block == block) {
        std::memcpy(buffer, e.node.data(), kPageSize);
        return true;
      }
    }
  }
  if (const uint8_t* page = a.cache.Find(block)) {
    std::memcpy(buffer, page, kPageSize);
    return true;
  }
  CheckPageBlock(a, o, block);
  size_t got = 0;
  uint16_t rc = plat::kErrInvalidHandle;
  if (a.file)
    rc = a.file->ReadAt(static_cast<uint64_t>(block) * kBlockSize, buffer, kPageSize, &got);
  if (rc == 0 && got < kPageSize) rc = err::kDiskReadError;
  if (rc != 0) Raise(rc, "Error reading index file: " + TagText(a, o) + " [SeekAndRead]");
  return false;
}

void SeekAndWrite(MdxArea& a, IndexOrder& o, uint32_t block, uint8_t* buffer) {
  Put16(buffer + node::kModified, 0);
  if (a.undo.active) SaveBeforeImage(a, o, block);
  IndexState& s = State();
  uint16_t rc = plat::kErrInvalidHandle;
  if (a.file) rc = a.file->WriteAt(static_cast<uint64_t>(block) * kBlockSize, buffer, kPageSize);
  if (rc != 0) {
    // What the file holds now is not known: no copy of the page may serve
    // a later read.
    a.cache.Clear();
    if (s.path_serial == a.serial) {
      s.path.clear();
      ClearPathOwner();
    }
    Raise(rc, "Error writing index file: " + TagText(a, o) + " [SeekAndWrite]");
  }
  if (s.path_serial == a.serial) {
    for (PathEntry& e : s.path) {
      if (e.block == block) std::memcpy(e.node.data(), buffer, kPageSize);
    }
  }
  a.cache.Update(block, buffer);
  const uint64_t end = static_cast<uint64_t>(block) * kBlockSize + kPageSize;
  if (end > a.file_size) a.file_size = end;
}

// ---- Undo log -------------------------------------------------------------------

void BeginUndo(MdxArea& a) {
  UndoLog& u = a.undo;
  u = UndoLog{};
  u.active = true;
  // The size as last measured: under the lock bracket (or exclusive use)
  // no other program appends pages, and a change of another program's was
  // measured when the anchors were read again.
  u.size = a.file_size;
  for (auto& slot : a.slots) {
    if (slot) u.anchors.emplace_back(slot.get(), slot->anchor);
  }
  u.header = a.header;
  u.header_modified = a.header_modified;
}

void SaveBeforeImage(MdxArea& a, IndexOrder& o, uint32_t block) {
  UndoLog& u = a.undo;
  // A page appended by this edit goes with the cut at the old size.
  if (static_cast<uint64_t>(block) * kBlockSize + kPageSize > u.size) return;
  for (const auto& p : u.pages) {
    if (p.first == block) return;
  }
  auto& saved = u.pages.emplace_back();
  saved.first = block;
  // The path stack and the cache hold pages exactly as the file does.
  IndexState& s = State();
  if (s.path_serial == a.serial) {
    for (const PathEntry& e : s.path) {
      if (e.block == block) {
        saved.second = e.node;
        return;
      }
    }
  }
  if (const uint8_t* page = a.cache.Find(block)) {
    std::memcpy(saved.second.data(), page, kPageSize);
    return;
  }
  size_t got = 0;
  uint16_t rc = a.file ? a.file->ReadAt(static_cast<uint64_t>(block) * kBlockSize,
                                        saved.second.data(), kPageSize, &got)
                       : uint16_t{plat::kErrInvalidHandle};
  if (rc == 0 && got < kPageSize) rc = err::kDiskReadError;
  if (rc != 0) {
    u.pages.pop_back();
    Raise(rc, "Error reading index file: " + TagText(a, o) + " [SeekAndRead]");
  }
}

bool RollBack(MdxArea& a) {
  UndoLog& u = a.undo;
  if (!u.active) return true;
  u.active = false;
  bool ok = a.file != nullptr;
  if (ok) {
    for (auto it = u.pages.rbegin(); it != u.pages.rend(); ++it) {
      if (a.file->WriteAt(static_cast<uint64_t>(it->first) * kBlockSize, it->second.data(),
                          kPageSize) != 0) {
        ok = false;
      }
    }
    uint64_t size = 0;
    if (a.file->Size(&size) == 0 && size > u.size && a.file->Truncate(u.size) != 0) ok = false;
    a.file_size = u.size;
    for (auto& [o, anchor] : u.anchors) {
      if (o->anchor == anchor) continue;
      o->anchor = anchor;
      o->anchor_modified = false;
      if (a.file->WriteAt(static_cast<uint64_t>(o->header_block) * kBlockSize, anchor.data(),
                          kAnchorSize) != 0) {
        ok = false;
      }
    }
    a.header = u.header;
    a.header_modified = u.header_modified;
    if (u.header_written && a.file->WriteAt(0, a.header.data(), kHeaderSize) != 0) ok = false;
  }
  a.cache.Clear();
  IndexState& s = State();
  if (s.path_serial == a.serial) {
    s.path.clear();
    ClearPathOwner();
  }
  u.pages.clear();
  u.anchors.clear();
  return ok;
}

void EndUndo(MdxArea& a) {
  a.undo.active = false;
  a.undo.pages.clear();
  a.undo.anchors.clear();
}

void SetMarker(IndexOrder& o) {
  o.at_marker = true;
  o.position = 0;
}

void GetNode(MdxArea& a, IndexOrder& o, uint32_t block) {
  if (block == 0xFFFFFFFFu) {
    SetMarker(o);
    return;
  }
  if (block == 0) {
    Raise(err::kInternalError, "Invalid Node Number (0) in DBF Area " + std::to_string(a.area_no) + ", Order " +
                   std::to_string(SlotOf(a, o)) + " " + TagText(a, o) + " [GetNode]");
  }
  o.cur_block = 0;
  const bool held = SeekAndRead(a, o, block, o.node.data());
  const int n = StoredKeyCount(o.node.data());
  if (n < 0 || n > o.shape.max_keys) {
    o.node.fill(0);
    Raise(err::kCorruptedIndex, "Invalid key count " + std::to_string(n) + " in node " + std::to_string(block) +
                   " of " + TagText(a, o) + " [GetNode]");
  }
  o.cur_block = block;
  o.position = 0;
  o.at_marker = false;
  // A page read from the file is kept; one already held is not copied again.
  if (!held) a.cache.Offer(block, o.node.data(), !NodeView(o.node.data(), o.shape).IsLeaf());
}

// ---- Path stack ------------------------------------------------------------------

void AttachPathUser(MdxArea& a) {
  if (a.path_user) return;
  IndexState& s = State();
  if (s.path_users++ == 0) s.path.reserve(kMaxTreeDepth);
  a.path_user = true;
}

void DetachPathUser(MdxArea& a) {
  if (!a.path_user) return;
  a.path_user = false;
  IndexState& s = State();
  if (s.path_serial == a.serial) ClearPathOwner();
  if (--s.path_users <= 0) {
    s.path_users = 0;
    s.path.clear();
    s.path.shrink_to_fit();
    ClearPathOwner();
  }
}

void ResetPath(MdxArea& a, IndexOrder& o) {
  IndexState& s = State();
  if (s.path.capacity() < static_cast<size_t>(kMaxTreeDepth)) s.path.reserve(kMaxTreeDepth);
  s.path.clear();
  s.path_serial = a.serial;
  s.path_tag = o.tag;
  o.leaf_moves = 0;
  o.walk_direction = 0;
}

void AddPath(MdxArea& a, IndexOrder& o, uint32_t block) {
  IndexState& s = State();
  if (s.path.size() >= static_cast<size_t>(kMaxTreeDepth)) {
    Raise(err::kCorruptedIndex, "Index tree deeper than " + std::to_string(kMaxTreeDepth) +
                   " levels: " + TagText(a, o) + " [GetNode]");
  }
  PathEntry& e = s.path.emplace_back();
  e.block = block;
  e.node = o.node;
}


void ClearPathOwner() {
  IndexState& s = State();
  s.path_serial = 0;
  s.path_tag = 0;
}

}  // namespace tz::index::mdx
