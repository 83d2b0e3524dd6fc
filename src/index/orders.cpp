// The controlling order: selecting a tag by number or by name, natural
// order, and the slot arrangement behind it. Slot 1 always holds the
// controlling order; while tag c controls, slot c holds tag 1's order and
// every other tag sits in the slot of its own number.
#include <string>

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/index_internal.h"
#include "platform/codepage.h"
#include "support/helpers.h"

namespace tz::index {

using mdx::IndexOrder;
using mdx::MdxArea;

namespace {

std::string InvalidOrder(const std::string& where) {
  return "Invalid Index Order Specified: SET_ORDER_TO. [" + where +
         "] (DBF=" + engine::AreaFileName() + ")";
}

// Puts tag n in slot 1 and tag 1 in slot n; every other tag in its own slot.
void ArrangeSlots(MdxArea& a, int n) {
  std::array<std::unique_ptr<IndexOrder>, mdx::kMaxTags + 1> by_tag;
  for (auto& slot : a.slots) {
    if (slot && slot->tag >= 1 && slot->tag <= mdx::kMaxTags) {
      const size_t t = static_cast<size_t>(slot->tag);
      by_tag[t] = std::move(slot);
    }
    slot.reset();
  }
  for (int t = 1; t <= mdx::kMaxTags; ++t) {
    int s = t;
    if (t == n)
      s = 1;
    else if (t == 1)
      s = n;
    a.slots[static_cast<size_t>(s)] = std::move(by_tag[static_cast<size_t>(t)]);
  }
}

void SelectOrder(MdxArea& a, int n) {
  mdx::ReadBracketScope bracket;
  mdx::IndexState& st = mdx::State();
  const bool found = st.found;
  a.natural = false;
  const int32_t count = mdx::RefreshedTableCount();
  engine::DbfHandle* h = engine::CurrentTable();
  if (count > 0 && h->current >= 1) engine::Dbf4RawGo(h->current);
  IndexOrder* p = a.Controlling();
  if (p != nullptr && p->tag != n) {
    const bool p_eof = p->eof;
    ArrangeSlots(a, n);
    // The path stack now belongs to nobody: the new controlling order
    // rebuilds it at its next step.
    mdx::ClearPathOwner();
    if (count == 0) {
      mdx::RefreshCurrentKey();
    } else if (p_eof && a.Controlling() != nullptr) {
      mdx::GoPastEnd(a, *a.Controlling());
      mdx::RefreshCurrentKey();
    }
  }
  SyncIndex(true);
  mdx::RefreshCurrentKey();
  st.found = found;
}

}  // namespace

void Set_Order_To(int n) {
  const std::string where = "Set_Order_To(" + std::to_string(n) + ")";
  if (engine::CheckInUse("Set_Order_To")) return;
  try {
    MdxArea* a = mdx::OpenMdx();
    if (a == nullptr) mdx::RaiseNotOpen(where);
    SetErrorCode(err::kNoError);
    if (n < 0 || n > a->TagCount() || (n > 0 && a->slots[1] == nullptr)) {
      mdx::Raise(err::kInvalidParameter, InvalidOrder(where));
    }
    if (n == 0) {
      a->natural = true;
      return;
    }
    SelectOrder(*a, n);
  } catch (const EDerodError&) {
    // Ends the selection; the error code stays set for the caller.
  }
}

bool SetOrderToTag(const std::string& given) {
  std::string name = TrimText(given);
  if (name.size() > mdx::kTagNameLength) name.resize(mdx::kTagNameLength);
  MdxArea* a = mdx::OpenMdx();
  if (a == nullptr) {
    if (engine::CheckInUse("SetOrderToTag")) return false;
    mdx::RaiseNotOpen("SetOrderToTag(" + name + ")");
  }
  if (name.empty()) {
    Set_Order_To(0);
    return true;
  }
  const std::string upper = plat::AnsiUpperText(name);
  for (int t = 1; t <= a->TagCount(); ++t) {
    const uint8_t* entry = &a->header[mdx::tag::Entry(t)];
    if (std::string(mdx::FieldText(entry + mdx::tag::kName, mdx::tag::kNameField)) == upper) {
      Set_Order_To(t);
      return true;
    }
  }
  mdx::Raise(err::kInvalidParameter, InvalidOrder("SetOrderToTag(" + name + ")"));
}

int CurrentOrder() {
  if (engine::CurrentTable() == nullptr) return 0;
  MdxArea* a = mdx::OpenMdx();
  if (a == nullptr || a->natural) return 0;
  return a->Controlling()->tag;
}

std::string CurrentTagName() {
  if (engine::CurrentTable() == nullptr) return "";
  MdxArea* a = mdx::OpenMdx();
  if (a == nullptr || a->natural) return "";
  return a->Controlling()->name;
}

}  // namespace tz::index
