// Key lookup through the controlling order (Find and the EXACT switch) and
// the repositioning of orders on the current record (SyncIndex).
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/index_internal.h"
#include "platform/codepage.h"
#include "support/helpers.h"

namespace tz::index {

using mdx::IndexOrder;
using mdx::MdxArea;

namespace mdx {

namespace {

// Whether the controlling order's current key already is the current
// record's key: the order stands on the item that names the record, and the
// key was copied from that item. The keys of a table nobody else writes are
// the keys its records give (every change of this program's goes through key
// maintenance), so a step in key order needs no evaluation of the key
// expression there; a shared table's record may have been changed by
// another program since its item was written.
bool KeyIsCurrent(const MdxArea& a, const IndexOrder& o) {
  if (a.natural || o.at_marker || o.eof || o.cur_block == 0 || !engine::IsExclusive()) return false;
  const engine::DbfHandle* h = engine::CurrentTable();
  if (h == nullptr || h->current < 1 || h->current > h->rec_count || ItemRecord(o) != h->current) {
    return false;
  }
  const size_t len = static_cast<size_t>(o.shape.key_len);
  return o.cur_key[len] == 0 && std::memcmp(o.cur_key.data(), ItemKey(o), len) == 0;
}

}  // namespace

void RefreshCurrentKey() {
  MdxArea* a = OpenMdx();
  if (a == nullptr) return;
  IndexOrder& o = *a->Controlling();
  if (!KeyIsCurrent(*a, o)) RefreshKey(*a, o);
}

}  // namespace mdx

namespace {

constexpr size_t kFindTextLimit = 100;

// The search key of a text for the order: kMaxKeyLength + 1 bytes.
void SearchKey(const IndexOrder& o, const std::string& text, bool exact, uint8_t* key) {
  std::memset(key, 0, mdx::kMaxKeyLength + 1);
  const size_t len = static_cast<size_t>(o.shape.key_len);
  switch (o.shape.kind) {
    case mdx::KeyKind::kChar: {
      std::string t = text;
      if (exact && t.size() < len) t.append(len - t.size(), ' ');
      const engine::DbfHandle* h = engine::CurrentTable();
      if (h != nullptr && h->oem) t = plat::AnsiToOem(t);
      const size_t n = std::min(t.size(), len);
      std::memcpy(key, t.data(), n);
      // In a descending tag the keys that begin with the text come after
      // the text itself: pad with high bytes to land on the first of them.
      if (o.shape.descending && n < len) std::memset(key + n, 0xFE, len - n);
      break;
    }
    case mdx::KeyKind::kNumeric: mdx::NumericKeyFromText(text, 0, key); break;
    case mdx::KeyKind::kDate: mdx::DateKeyFromJulian(mdx::JulianFromDateText(text), key); break;
  }
}

std::string KeyText(const uint8_t* key, size_t len) {
  const void* end = std::memchr(key, 0, len);
  const size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - key) : len;
  return TrimText(std::string(reinterpret_cast<const char*>(key), n));
}

}  // namespace

bool Found() { return mdx::State().found; }

bool SetExact(bool on) {
  const bool previous = mdx::State().exact;
  mdx::State().exact = on;
  return previous;
}

bool Exact() { return mdx::State().exact; }

bool Find(const std::string& given) {
  mdx::IndexState& st = mdx::State();
  if (engine::CheckInUse("Find")) return false;
  MdxArea* a = mdx::OpenMdx();
  if (a == nullptr) mdx::RaiseNotOpen("Find");
  if (a->natural) {
    st.found = false;
    ReportError(err::kInternalError, "Cannot use Find() with index order 0 (natural order) [Find]");
    return false;
  }
  const std::string text = given.substr(0, std::min(given.size(), kFindTextLimit));
  if (text.empty()) {
    st.found = false;
    return false;
  }
  SetErrorCode(err::kNoError);
  st.working = 1;
  IndexOrder& o = *a->Controlling();
  mdx::ReadBracketScope bracket;
  const bool changed = mdx::ReReadChangedAnchors(*a);
  // Counted inside the bracket: no key can name a record appended after.
  // A read run counts once while its count stays raised (no writer can
  // add a key meanwhile).
  mdx::Semaphore* sem = a->sem.get();
  const int32_t count = sem != nullptr && sem->counted && sem->table_counted && !changed
                            ? mdx::TableCount()
                            : mdx::RefreshedTableCount();
  if (sem != nullptr && sem->counted) sem->table_counted = true;
  if (o.cur_block == 0 || count == 0 || o.ForNeverSatisfied()) {
    mdx::First(*a, o);
    if (o.eof) {
      st.found = false;
      return false;
    }
  }
  uint8_t key[mdx::kMaxKeyLength + 1];
  SearchKey(o, text, st.exact, key);
  mdx::Seek(*a, o, key);
  if (o.eof && o.position > 0) --o.position;
  int32_t r = mdx::ItemRecord(o);
  engine::Dbf4RawGo(r);
  while (!engine::IsVisible() && !o.eof) {
    r = mdx::Next(*a, o);
    if (o.eof) break;
    engine::Dbf4RawGo(r);
  }
  mdx::CopyItemKey(o);
  size_t c = static_cast<size_t>(o.shape.key_len);
  if (o.char_key && !st.exact && text.size() < c) c = text.size();
  const bool found = !o.eof && std::memcmp(key, o.cur_key.data(), c) == 0;
  if (found) {
    mdx::RefreshCurrentKey();
  } else {
    mdx::GoPastEnd(*a, o);
  }
  st.found = found;
  return found;
}

bool FindExact(const std::string& text) {
  const bool previous = SetExact(true);
  try {
    const bool found = Find(text);
    SetExact(previous);
    return found;
  } catch (...) {
    SetExact(previous);
    throw;
  }
}

void SyncIndex(bool all) {
  MdxArea* a = mdx::OpenMdx();
  if (a == nullptr) return;
  mdx::IndexState& st = mdx::State();
  engine::DbfHandle* h = engine::CurrentTable();
  int32_t r = h->current;
  struct Restore {
    MdxArea* a;
    bool natural;
    int working;
    ~Restore() {
      a->natural = natural;
      mdx::State().working = working;
      mdx::State().key_eval = 1;
    }
  } restore{a, a->natural, st.working};
  const bool natural = a->natural;
  a->natural = false;
  st.working = 1;
  mdx::ReReadChangedAnchors(*a);
  const int32_t count = mdx::RefreshedTableCount();
  const int last = all ? mdx::kMaxTags : 1;
  for (int s = 1; s <= last; ++s) {
    IndexOrder* o = a->slots[static_cast<size_t>(s)].get();
    if (o == nullptr) continue;
    st.key_eval = s;
    if (r < 1 || r > count || !mdx::ForAccepts(*o)) {
      if (s == 1 && !natural) {
        mdx::GoPastEnd(*a, *o);
        r = h->current;
      } else {
        mdx::Last(*a, *o);
      }
      continue;
    }
    uint8_t key[mdx::kMaxKeyLength + 1];
    mdx::MakeKey(*o, key);
    const size_t len = static_cast<size_t>(o->shape.key_len);
    st.working = s;
    if (!mdx::Seek(*a, *o, key)) {
      ReportError(err::kBeyondRange, "Key: \"" + KeyText(key, len) + "\" not in index: " + mdx::TagText(*a, *o) +
                           ". [SyncIndex-1] Record: " + std::to_string(r));
      return;
    }
    if (!o->unique) {
      while (mdx::ItemRecord(*o) != r) {
        mdx::Next(*a, *o);
        if (o->eof || std::memcmp(mdx::ItemKey(*o), key, len) != 0) {
          ReportError(err::kBeyondRange, "Record with key: \"" + KeyText(key, len) +
                               "\" not in index: " + mdx::TagText(*a, *o) + ". [SyncIndex-2]");
          return;
        }
      }
    }
    mdx::CopyItemKey(*o);
  }
}

}  // namespace tz::index
