// The window's logic under test: a fake window that records what the logic
// shows, a fixed volume list, a fresh engine per test with raising errors,
// and a working folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/window_logic.h"
#include "app/view.h"
#include "dataset/dbf_dataset.h"
#include "common/error_state.h"
#include "index/session.h"
#include "platform/codepage.h"
#include "testsupport/tempdir.h"

namespace app {

class FakeView : public View {
 public:
  void AddItem(ListId list, const std::string& text) override { items[list].push_back(text); }
  void AddItems(ListId list, const std::vector<std::string>& texts) override {
    items[list].insert(items[list].end(), texts.begin(), texts.end());
  }
  int ItemCount(ListId list) const override { return static_cast<int>(Items(list).size()); }
  int ItemIndex(ListId list) const override {
    auto it = selected.find(list);
    return it == selected.end() ? -1 : it->second;
  }
  void SetItemIndex(ListId list, int index) override {
    selected[list] = index;
    typed.erase(list);
  }
  std::string ItemText(ListId list, int index) const override {
    const auto& v = Items(list);
    return index >= 0 && index < static_cast<int>(v.size()) ? v[index] : std::string();
  }
  std::string EditText(ListId list) const override {
    auto it = typed.find(list);
    return it != typed.end() ? it->second : ItemText(list, ItemIndex(list));
  }
  void SetStatusText(const std::string& text) override { status.push_back(plat::AnsiToUtf8(text)); }
  int MessageBox(const std::string& text, const std::string&, int) override {
    messages.push_back(plat::AnsiToUtf8(text));
    return kIdOk;
  }
  void ProcessMessages() override { ++processed; }
  void ShowPage(const std::string& bytes) override { pages.push_back(bytes); }

  const std::vector<std::string>& Items(ListId list) const {
    static const std::vector<std::string> none;
    auto it = items.find(list);
    return it == items.end() ? none : it->second;
  }
  // The entries in UTF-8.
  std::vector<std::string> Utf8Items(ListId list) const {
    std::vector<std::string> out;
    for (const std::string& s : Items(list)) out.push_back(plat::AnsiToUtf8(s));
    return out;
  }
  // Selects the entry whose UTF-8 text is utf8; -1 (a typed text) when none.
  void Select(ListId list, const std::string& utf8) {
    const auto texts = Utf8Items(list);
    selected[list] = -1;
    typed.erase(list);
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i] == utf8) selected[list] = static_cast<int>(i);
    }
    if (selected[list] < 0) Type(list, utf8);
  }
  // Types utf8 into the list's edit field; the selection stays.
  void Type(ListId list, const std::string& utf8) {
    std::string ansi;
    plat::Utf8ToAnsi(utf8, &ansi);
    typed[list] = ansi;
  }

  std::map<ListId, std::vector<std::string>> items;
  std::map<ListId, int> selected;
  std::map<ListId, std::string> typed;
  std::vector<std::string> status, messages, pages;
  int processed = 0;
};

class FakeVolumes : public VolumeList {
 public:
  std::vector<Volume> Volumes() override {
    ++calls;
    return volumes;
  }
  std::vector<Volume> volumes;
  int calls = 0;
};

// Engine session, raising errors, and the test's temporary folder as the
// working folder.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    session_ = std::make_unique<tz::EngineSession>(tz::dataset::DatasetStartup);
    plat::InitCodePages({852, 1250});
    tz::SetRaiseErrors(true);
  }
  void TearDown() override {
    session_.reset();
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string old_cwd_;
  tzt::TempDir dir_;
  std::unique_ptr<tz::EngineSession> session_;
};

}  // namespace app
