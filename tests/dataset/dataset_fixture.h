// A whole engine session (with the dataset start-up) for every dataset
// test, tables written byte by byte from rows of texts, a component
// factory, the engine's own walk as the reference for the component's, and
// a recording message window view.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dataset/dbf_dataset.h"
#include "dataset/table_component.h"
#include "engine/work_areas.h"
#include "engine/engine_fixture.h"
#include "index/session.h"
#include "index/index_engine.h"
#include "support/helpers.h"

namespace tzt {

// One row: the field values as texts (C left-aligned, N right-aligned,
// D as YYYYMMDD, L as T/F), and whether the row is marked deleted.
struct Row {
  std::vector<std::string> values;
  bool deleted = false;
};

inline std::string RecordBytes(const std::vector<FieldSpec>& fields, const Row& row) {
  std::string r(1, row.deleted ? '*' : ' ');
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string v = i < row.values.size() ? row.values[i] : "";
    std::string cell(static_cast<size_t>(fields[i].len), ' ');
    const size_t n = std::min(v.size(), cell.size());
    if (fields[i].type == 'N' || fields[i].type == 'F') {
      cell.replace(cell.size() - n, n, v.substr(0, n));
    } else {
      cell.replace(0, n, v.substr(0, n));
    }
    r += cell;
  }
  return r;
}

// A recording view of the message window.
class RecordingView : public plat::MsgView {
 public:
  struct Log {
    std::vector<plat::Rect> bounds;
    std::vector<std::string> texts;
    std::string caption;
    int shows = 0;
  };
  explicit RecordingView(Log* log, bool owner, plat::Rect owner_bounds)
      : log_(log), owner_(owner), owner_bounds_(owner_bounds) {}
  void MeasureText(const std::string& text, int* w, int* h) override {
    *w = 7 * static_cast<int>(text.size());
    *h = 13;
  }
  int MeasureCaption(const std::string& c) override { return 9 * static_cast<int>(c.size()); }
  int CaptionHeight() override { return 18; }
  void DialogFrame(int* w, int* h) override { *w = 3, *h = 3; }
  bool OwnerBounds(plat::Rect* r) override {
    if (owner_) *r = owner_bounds_;
    return owner_;
  }
  plat::Rect ScreenBounds() override { return {0, 0, 1000, 800}; }
  void SetCaption(const std::string& c) override { log_->caption = c; }
  void SetDialogStyle(bool) override {}
  void SetFrameVisible(bool) override {}
  void SetBounds(const plat::Rect& r) override { log_->bounds.push_back(r); }
  void SetTextBounds(const plat::Rect&) override {}
  void SetText(const std::string& t) override { log_->texts.push_back(t); }
  void ShowWindow() override { ++log_->shows; }
  void RepaintText() override {}

 private:
  Log* log_;
  bool owner_;
  plat::Rect owner_bounds_;
};

// The recording UI with message windows that log into `views`.
class RecordingUiWithViews : public plat::RecordingUi {
 public:
  std::unique_ptr<plat::MsgView> CreateMsgView() override {
    views.emplace_back();
    return std::make_unique<RecordingView>(&views.back(), owner, owner_bounds);
  }
  std::deque<RecordingView::Log> views;
  bool owner = false;
  plat::Rect owner_bounds;
};

class DatasetTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::SetUi(&views_ui_);
  }
  void StartEngine() override { session_.emplace(tz::dataset::DatasetStartup); }
  void StopEngine() override { session_.reset(); }
  void TearDown() override {
    tz::index::SetIndexProgress(nullptr, 0);
    tz::index::SetExact(false);
    EngineTest::TearDown();
  }

  std::string MakeTable(const std::string& name, const std::vector<FieldSpec>& fields,
                        const std::vector<Row>& rows) {
    std::vector<std::string> records;
    for (const Row& r : rows) records.push_back(RecordBytes(fields, r));
    return Write(name, Dbf3(fields, records));
  }

  // A closed component over a table file.
  std::unique_ptr<tz::dataset::TTzDbf> Component(const std::string& path,
                                                 const std::string& name = "") {
    auto c = std::make_unique<tz::dataset::TTzDbf>();
    c->SetName(name);
    c->SetDbfFileName(path);
    return c;
  }

  // Record numbers of the engine's own walk (GoTop, SKIP(1)) over a table
  // opened in a work area of its own.
  std::vector<int> EngineWalk(const std::string& path, bool hide_deleted, bool backward = false) {
    const int previous = tz::engine::WorkAreaNo();
    tz::engine::Select(0);
    tz::engine::OpenOptions o;
    o.path = path;
    o.alias = "REFWALK";
    tz::engine::OpenTable(o);
    tz::engine::SetIgnoreDel(hide_deleted);
    std::vector<int> out;
    if (backward) {
      for (tz::engine::GoBottom(); !tz::engine::dBOF(); tz::engine::SKIP(-1))
        out.push_back(tz::engine::RecNo());
    } else {
      for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1))
        out.push_back(tz::engine::RecNo());
    }
    tz::engine::CloseArea();
    tz::engine::Select(previous);
    return out;
  }

  RecordingUiWithViews views_ui_;
  std::optional<tz::EngineSession> session_;
};

}  // namespace tzt
