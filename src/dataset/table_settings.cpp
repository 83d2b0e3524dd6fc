// TTzCDataSet: property setters with effects, Zap, the callback filter and
// the re-synchronisation after a key lookup.
#include "dataset/table_settings.h"

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "support/helpers.h"

namespace tz::dataset {

TTzCDataSet::~TTzCDataSet() { CloseQuietly(); }

void TTzCDataSet::SetDbfFileName(const std::string& name) {
  const bool was_open = Active();
  Close();
  std::string n = TrimText(name);
  if (!n.empty() && n.back() != '.') {
    size_t cut = n.find_last_of("/\\:");
    std::string folder = cut == std::string::npos ? std::string() : n.substr(0, cut + 1);
    std::string file = cut == std::string::npos ? n : n.substr(cut + 1);
    if (file.find('.') == std::string::npos) {
      if (!folder.empty() && folder.back() == ':') folder += '\\';
      n = folder + TrimRightText(file) + ".DBF";
    }
  }
  SetDbfFileNameValue(n);
  if (!n.empty() && was_open) Open();
}

void TTzCDataSet::SetHideDeletedRecs(bool on) {
  if (on == HideDeletedRecs()) return;
  SetHideDeletedValue(on);
  if (Active() && IsRunMode()) {
    UpdateCursorPos();
    SelectWorkArea("HideDeletedRecs");
    engine::SetIgnoreDel(on);
    engine::LeaveInvisible();
    ResyncFromEngine();
  }
}

void TTzCDataSet::Zap() {
  SelectWorkArea("Zap");
  if (!CanModify()) throw EDatabaseError(dserr::kReadOnly);
  MoveFirst();
  SelectWorkArea("Zap");
  const bool ok = tz::engine::Zap();
  if (ok) AfterTableReset();
  const uint16_t code = ok ? 0 : ErrorCode();
  ResyncFromEngine();
  // An engine that could not empty the table must not look like success.
  if (!ok) CheckTziResult(code != 0 ? static_cast<int>(code) : static_cast<int>(kTziOpenFailed));
}

bool TTzCDataSet::TziIsEmpty() {
  // While the engine tests a record, that record is in the active buffer.
  return in_filter_ ? false : TTzDataSet::TziIsEmpty();
}

bool TTzCDataSet::FilterEntry() {
  if (!filter_) return true;
  const bool was_in_filter = in_filter_;
  PresentEngineRecord();
  in_filter_ = true;
  bool accepted = false;
  try {
    accepted = filter_();
  } catch (...) {
    in_filter_ = was_in_filter;
    RestoreActiveBuffer();
    throw;
  }
  in_filter_ = was_in_filter;
  RestoreActiveBuffer();
  return accepted;
}

void TTzCDataSet::SetFilterToCB(std::function<bool()> callback) {
  SelectWorkArea("SetFilterToCB");
  UpdateCursorPos();
  filter_ = std::move(callback);
  SelectWorkArea("SetFilterToCB");
  if (filter_) {
    engine::Set_Filter_ToCB([this](int) { return FilterEntry(); });
  } else {
    engine::Set_Filter_ToCB(engine::FilterProc());
  }
  SetFiltered(static_cast<bool>(filter_));
  if (engine::FilterAccepts()) {
    ResyncFromEngine();
  } else {
    Last();
  }
}

void TTzCDataSet::ResyncAfterSeek() {
  SelectWorkArea("ResyncAfterSeek");
  // A key found: the engine stands on the visible record it has just read.
  if (EngineRecordFresh()) {
    ShowEngineRecord();
  } else if (engine::dEOF()) {
    Last();
  } else {
    ResyncFromEngine();
  }
}

}  // namespace tz::dataset
