// The index engine's attachment to the table engine: start-up fills the
// engine's index hooks, shut-down closes the indexes of every work area.
// The hooks turn the engine's navigation into walks over the controlling
// order, or into record-number steps in natural order; appends and
// replaces reach key maintenance, the brackets the semaphore file.
#include <string>

#include "engine/work_areas.h"
#include "engine/hooks.h"
#include "common/error_state.h"
#include "index/index_internal.h"

namespace tz::index {

using mdx::IndexOrder;
using mdx::MdxArea;

namespace {

// The controlling order of the current work area, or nullptr.
MdxArea* Ordered(IndexOrder** o) {
  MdxArea* a = mdx::OpenMdx();
  *o = a != nullptr ? a->Controlling() : nullptr;
  return a;
}

// Wraps a key step: a raised error leaves the order at its end in the
// direction of the step and ends the table's operation with it, so that a
// walk over a damaged tree fails with the index error instead of answering
// short.
template <typename F>
int32_t KeyStep(bool forward, bool backward, F step) {
  try {
    return step();
  } catch (const EDerodError&) {
    if (MdxArea* a = mdx::OpenMdx()) {
      IndexOrder* o = a->Controlling();
      if (forward) o->eof = true;
      if (backward) o->bof = true;
    }
    throw;
  }
}

// Another program has changed the index since this one last looked: the
// anchors are read again and the order finds the current record anew (read
// again from the file, as the other program may have changed it too).
enum class Resync { kUnchanged, kFound, kPastEnd };
Resync Resynchronise(MdxArea& a, IndexOrder& o) {
  if (!mdx::ReReadChangedAnchors(a)) return Resync::kUnchanged;
  engine::DbfHandle* h = engine::CurrentTable();
  const int32_t count = mdx::RefreshedTableCount();
  if (h->current < 1 || h->current > count) {
    mdx::GoPastEnd(a, o);
    return Resync::kPastEnd;
  }
  engine::Dbf4RawGo(h->current);
  mdx::SoftSync();
  return Resync::kFound;
}

// The entries below act on a, the current area's block when it has an
// order open (else nullptr): the hooks look it up, the block's own entries
// (MdxArea) pass themselves.
int32_t NextKeyOf(MdxArea* a) {
  return KeyStep(true, false, [a] {
    if (a == nullptr) return int32_t{0};
    IndexOrder* o = a->Controlling();
    if (a->natural) {
      engine::DbfHandle* h = engine::CurrentTable();
      const int32_t count = mdx::RefreshedTableCount();
      if (h->current + 1 > count) {
        h->eof = true;
        return h->current;
      }
      return h->current + 1;
    }
    mdx::State().working = 1;
    if (a->sem) {
      // Only a shared table's index changes under this program.
      const int32_t before = engine::CurrentTable()->current;
      const Resync resync = Resynchronise(*a, *o);
      if (resync == Resync::kPastEnd) return mdx::TableCount() + 1;
      if (resync == Resync::kFound && !o->unique && !o->at_marker &&
          mdx::ItemRecord(*o) != before) {
        // The record is no longer in the tag where it was: the item the
        // order stands on (the first key after the record's) is the next.
        if (o->eof) return mdx::TableCount() + 1;
        mdx::State().found = true;
        mdx::CopyItemKey(*o);
        return mdx::ItemRecord(*o);
      }
    }
    return mdx::Next(*a, *o);
  });
}

int32_t PriorKeyOf(MdxArea* a) {
  return KeyStep(false, true, [a] {
    if (a == nullptr) return int32_t{0};
    IndexOrder* o = a->Controlling();
    engine::DbfHandle* h = engine::CurrentTable();
    if (a->natural) {
      if (h->current - 1 < 1) {
        h->bof = true;
        return h->current;
      }
      return h->current - 1;
    }
    mdx::State().working = 1;
    if (Resynchronise(*a, *o) == Resync::kPastEnd) return mdx::Last(*a, *o);
    const int32_t prior = mdx::Prior(*a, *o);
    engine::PrefetchRecord(*h, mdx::NeighbourRecord(*o, -2));
    return prior;
  });
}

int32_t FirstKeyHook() {
  return KeyStep(true, true, [] {
    IndexOrder* o;
    MdxArea* a = Ordered(&o);
    if (a == nullptr) return int32_t{0};
    if (a->natural) {
      mdx::State().found = mdx::RefreshedTableCount() > 0;
      return int32_t{1};
    }
    // Another program's keys may name records appended since the table
    // was last counted.
    if (mdx::ReReadChangedAnchors(*a)) mdx::RefreshedTableCount();
    return mdx::First(*a, *o);
  });
}

int32_t LastKeyHook() {
  return KeyStep(true, true, [] {
    IndexOrder* o;
    MdxArea* a = Ordered(&o);
    if (a == nullptr) return int32_t{0};
    if (a->natural) {
      const int32_t count = mdx::RefreshedTableCount();
      mdx::State().found = count > 0;
      return count > 0 ? count : 1;
    }
    if (mdx::ReReadChangedAnchors(*a)) mdx::RefreshedTableCount();
    return mdx::Last(*a, *o);
  });
}

bool EofOf(const MdxArea* a) {
  if (a == nullptr) return true;
  if (a->natural) return engine::CurrentTable()->eof;
  return a->Controlling()->eof;
}

bool BofOf(const MdxArea* a) {
  if (a == nullptr) return true;
  if (a->natural) return engine::CurrentTable()->bof;
  return a->Controlling()->bof;
}

void SetIndexFlag(bool eof) {
  IndexOrder* o;
  if (Ordered(&o) != nullptr) (eof ? o->eof : o->bof) = true;
}

bool IsIndexOpenHook() { return mdx::OpenMdx() != nullptr; }

}  // namespace

namespace mdx {

bool MdxArea::Eof() const { return EofOf(IsOpen() ? this : nullptr); }
bool MdxArea::Bof() const { return BofOf(IsOpen() ? this : nullptr); }
int32_t MdxArea::NextKey() { return NextKeyOf(IsOpen() ? this : nullptr); }
int32_t MdxArea::PriorKey() { return PriorKeyOf(IsOpen() ? this : nullptr); }

}  // namespace mdx

namespace {

void ResetSearchSwitches(mdx::IndexState& st) {
  st.working = 1;
  st.key_eval = 1;
  st.exact = false;
  st.found = false;
  st.insert_mode = false;
}

}  // namespace

void IndexInit() {
  ResetSearchSwitches(mdx::State());
  engine::IndexHookTable& h = engine::IndexHooks();
  h.IsIndexOpen = IsIndexOpenHook;
  h.SyncControllingOrder = [] { SyncIndex(false); };
  h.NextKey = [] { return NextKeyOf(mdx::OpenMdx()); };
  h.PriorKey = [] { return PriorKeyOf(mdx::OpenMdx()); };
  h.FirstKey = FirstKeyHook;
  h.LastKey = LastKeyHook;
  h.IndexEof = [] { return EofOf(mdx::OpenMdx()); };
  h.IndexBof = [] { return BofOf(mdx::OpenMdx()); };
  h.AfterAppend = [] { mdx::AfterAppend(); };
  h.RefreshCurrentKey = [] { mdx::RefreshCurrentKey(); };
  h.BeforeReplace = [] { mdx::RememberKeys(); };
  h.AfterReplace = [] { mdx::UpdateKeys(); };
  h.SetIndexBof = [] { SetIndexFlag(false); };
  h.SetIndexEof = [] { SetIndexFlag(true); };
  h.ReindexHook = [] { mdx::ReindexAfterZap(); };
  h.CloseIndexes = [] { CloseIndexes(); };
  h.SetReadSemaphoreProc = [](int on) { mdx::SetReadSemaphore(on); };
  h.SetLockSemaphoreProc = [](int on) { mdx::SetLockSemaphore(on); };
  if (engine::IndexEngineAttached()) {
    ReportError(err::kInternalError, "ERROR: BOTH INDEX4 and TZNDX units linked in. [IndexInit]");
  }
  engine::SetIndexEngineAttached(true);
}

void IndexShutdown() {
  const int previous = engine::WorkAreaNo();
  for (int n = 1; n <= engine::kUserWorkAreas; ++n) {
    try {
      engine::Select(n);
      CloseIndexes();
    } catch (const EDerodError&) {
      break;
    }
  }
  engine::Select(previous >= 1 && previous <= engine::kUserWorkAreas ? previous : 1);
  engine::SetIndexEngineAttached(false);
  engine::IndexHooks() = engine::IndexHookTable{};
  mdx::State().progress = nullptr;
  mdx::State().progress_ticks = 0;
}

void ResetIndexSettings() {
  mdx::IndexState& st = mdx::State();
  ResetSearchSwitches(st);
  st.progress = nullptr;
  st.progress_ticks = 0;
  mdx::SetSemaphorePause(mdx::kSemaphorePauseMicroseconds);
}

}  // namespace tz::index
