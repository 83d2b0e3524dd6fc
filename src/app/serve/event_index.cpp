// Loading an event through the window's logic, and the search over the
// loaded copy.
#include "app/serve/event_index.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "app/list_collation.h"
#include "app/result_page.h"
#include "app/file_probe.h"
#include "app/text_helpers.h"
#include "app/ansi_texts.h"
#include "app/window_logic.h"
#include "app/start_numbers.h"
#include "common/error_state.h"
#include "dataset/table_component.h"
#include "platform/codepage.h"
#include "platform/env.h"

namespace app::serve {
namespace {

// The window's lists and messages, kept in memory while the logic loads.
class LoadView : public View {
 public:
  void AddItem(ListId list, const std::string& text) override { Items(list).push_back(text); }
  void AddItems(ListId list, const std::vector<std::string>& texts) override {
    Items(list).insert(Items(list).end(), texts.begin(), texts.end());
  }
  int ItemCount(ListId list) const override { return static_cast<int>(lists.Of(list).size()); }
  int ItemIndex(ListId) const override { return -1; }
  void SetItemIndex(ListId, int) override {}
  std::string ItemText(ListId, int) const override { return {}; }
  std::string EditText(ListId) const override { return {}; }
  void SetStatusText(const std::string&) override {}
  int MessageBox(const std::string& text, const std::string&, int) override {
    if (!messages.empty()) messages += "\n";
    messages += plat::AnsiToUtf8(text);
    return kIdOk;
  }
  void ProcessMessages() override {}
  void ShowPage(const std::string&) override {}
  std::vector<std::string>& Items(ListId list) {
    switch (list) {
      case ListId::kStartc: return lists.startc;
      case ListId::kTypvozu: return lists.typvozu;
      case ListId::kMisto: break;
    }
    return lists.misto;
  }
  ConditionLists lists;
  std::string messages;
};

// Raising engine errors while loading, so that a damaged table fails the
// load instead of ending the server.
class RaisingErrors {
 public:
  RaisingErrors() : old_(tz::SetRaiseErrors(true)) {}
  ~RaisingErrors() { tz::SetRaiseErrors(old_); }

 private:
  bool old_;
};

}  // namespace

class EventLoader {
 public:
  static void ReadPhotos(Form1Logic& logic, Event* e);
  static void ReadCrews(Form1Logic& logic, Event* e);
};

void EventLoader::ReadPhotos(Form1Logic& logic, Event* e) {
  tz::dataset::TTzDbf& fotky = logic.TzDb_Fotky();
  tz::dataset::DataField* fields[4] = {fotky.FieldByName("PICNAME"), fotky.FieldByName("ACTION"),
                                       fotky.FieldByName("PLACE"), fotky.FieldByName("NUMS")};
  std::string value[4];
  std::vector<std::string_view> numbers;
  // The distinct events and places, and the thumbnail folder of each event.
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> ids;
  std::vector<std::string> thumbnail_folders;
  auto intern = [&](const std::string& text) {
    auto it = ids.find(text);
    if (it != ids.end()) return it->second;
    const auto id = static_cast<uint32_t>(e->values_.size());
    e->values_.push_back(text);
    ids.emplace(text, id);
    return id;
  };
  std::string file;
  PictureProbe pictures;
  // Room for the whole table at once: growing by copies would touch the
  // memory twice.
  const size_t records = static_cast<size_t>(std::max(fotky.RecordCount(), 0));
  e->photos_.reserve(records);
  e->texts_.reserve(records * static_cast<size_t>(fields[0]->Size() + fields[3]->Size()));
  for (fotky.First(); !fotky.Eof(); fotky.Next()) {
    for (int f = 0; f < 4; ++f) fields[f]->GetText(&value[f]);
    for (int f : {0, 3}) {
      if (value[f].size() > 0xFFFF) value[f].resize(0xFFFF);
    }
    if (e->texts_.size() + value[0].size() + value[3].size() > UINT32_MAX) {
      throw std::runtime_error("the photo table is too large to be served");
    }
    Event::Photo photo;
    photo.at = static_cast<uint32_t>(e->texts_.size());
    photo.picname_len = static_cast<uint16_t>(value[0].size());
    photo.nums_len = static_cast<uint16_t>(value[3].size());
    e->texts_.append(value[0]).append(value[3]);
    photo.action = intern(value[1]);
    photo.place = intern(value[2]);
    // The thumbnail test of the window's page.
    if (thumbnail_folders.size() <= photo.action) thumbnail_folders.resize(photo.action + 1);
    std::string& folder = thumbnail_folders[photo.action];
    if (folder.empty()) {
      folder.assign(e->data_folder_);
      folder.append(std::string_view(value[1]).substr(0, kShortText));
      folder.append("/male/");
    }
    file.assign(std::string_view(value[0]).substr(0, kShortText));
    file.append(".jpg");
    photo.local = pictures.Exists(folder, file);
    const auto index = static_cast<uint32_t>(e->photos_.size());
    e->photos_.push_back(photo);
    PhotoStartNumbers(std::string_view(value[3]).substr(0, kShortText), &numbers);
    for (std::string_view number : numbers) {
      auto it = e->by_number_.find(number);
      if (it == e->by_number_.end()) {
        it = e->by_number_.emplace(std::string(number), std::vector<uint32_t>{}).first;
      }
      if (it->second.empty() || it->second.back() != index) it->second.push_back(index);
    }
  }
}

void EventLoader::ReadCrews(Form1Logic& logic, Event* e) {
  // The start numbers of each class entry, by the window's own function.
  for (size_t i = 1; i < e->lists_.typvozu.size(); ++i) {
    const std::string klass = Cut255(e->lists_.typvozu[i]);
    if (!klass.empty()) e->class_numbers_.emplace(klass, logic.StartNumbersOfClass(klass));
  }
  // The crew line of each start number a photo names: the record the
  // index finds for it, when its number equals the one looked up (Find
  // matches a key's leading part).
  tz::dataset::TTzDbf& zav = logic.TzDb_Zav();
  tz::dataset::DataField* fields[6] = {zav.FieldByName("C"),     zav.FieldByName("JMENO"),
                                       zav.FieldByName("PRIJM"), zav.FieldByName("PREZD"),
                                       zav.FieldByName("MESTO"), zav.FieldByName("TYPVOZU")};
  PageWriter writer(kDefaultWebBase);
  std::string value[6], line, utf8;
  for (const auto& [number, photos] : e->by_number_) {
    if (!zav.Find(number)) continue;
    for (int f = 0; f < 6; ++f) fields[f]->GetText(&value[f]);
    if (TrimView(value[0]) != number) continue;
    line.clear();
    writer.AppendCrewLine(&line, {value[0], value[1], value[2], value[3], value[4], value[5]},
                          true);
    // The window's line is Windows-1250 page text; this page is UTF-8.
    if (!plat::ToUtf8(1250, line, &utf8)) utf8 = plat::AnsiToUtf8(line);
    e->crew_lines_.emplace(number, utf8);
  }
}

void Event::AppendCrewLines(std::string_view nums, std::string* out) const {
  thread_local std::vector<std::string_view> numbers;
  PhotoStartNumbers(nums.substr(0, std::min(nums.size(), kShortText)), &numbers);
  bool first = true;
  for (std::string_view number : numbers) {
    auto it = crew_lines_.find(number);
    if (it == crew_lines_.end()) continue;
    if (!first) out->append("<br>");
    out->append(it->second);
    first = false;
  }
}

Event::Found Event::Search(const SearchConditions& conditions, const ListCollator& collator) const {
  Found found;
  const SearchCriteria criteria = ResolveConditions(conditions, lists_, collator);
  static const std::unordered_set<std::string> kNoNumbers;
  const std::unordered_set<std::string>* class_numbers = nullptr;
  if (!criteria.klass.empty()) {
    auto it = class_numbers_.find(criteria.klass);
    class_numbers = it == class_numbers_.end() ? &kNoNumbers : &it->second;
  }
  PhotoFilter filter(criteria, collator, class_numbers);
  bool remote = false;
  auto consider = [&](uint32_t i) {
    if (!filter.Matches(Nums(i), Place(i))) return;
    found.photos.push_back(i);
    remote = remote || !photos_[i].local;
  };
  // The per-number lists give the candidates; the filter decides.
  if (criteria.nothing) {
  } else if (!criteria.number.empty()) {
    auto it = by_number_.find(criteria.number);
    if (it != by_number_.end()) {
      for (uint32_t i : it->second) consider(i);
    }
  } else if (!criteria.klass.empty()) {
    std::vector<uint32_t> candidates;
    for (const std::string& number : *class_numbers) {
      auto it = by_number_.find(number);
      if (it != by_number_.end())
        candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (uint32_t i : candidates) consider(i);
  } else {
    for (uint32_t i = 0; i < photos_.size(); ++i) consider(i);
  }
  found.status = Ansi("nalezeno: ") + std::to_string(found.photos.size()) +
                 (criteria.nothing ? criteria.note
                  : remote         ? remote_note_
                                   : std::string());
  return found;
}

LoadOutcome LoadEvent(const std::string& data_folder, VolumeList& volumes,
                      const std::function<std::string(const Event&)>& form_page) {
  LoadOutcome outcome;
  LoadView view;
  auto event = std::make_shared<Event>();
  try {
    RaisingErrors raising;
    Form1Logic logic(view, volumes);
    if (!data_folder.empty()) {
      std::string folder;
      if (!plat::Utf8ToAnsi(plat::FullPath(data_folder), &folder)) {
        outcome.status = 2;
        outcome.message = "--data " + data_folder + " cannot be written in the code page";
        return outcome;
      }
      logic.SetDataFolder(folder);
    }
    logic.FormShow();
    if (!logic.TablesOpen() || logic.StartFailure() != 0) {
      outcome.status = logic.StartFailure() != 0 ? logic.StartFailure() & 0xFF : 1;
      outcome.message = view.messages.empty() ? "the data cannot be opened" : view.messages;
      return outcome;
    }
    event->lists_ = view.lists;
    event->data_folder_ = logic.DataFolderPath();
    event->remote_note_ = Ansi("  (nenalezené obrázky přesměrovávám na web..)");
    EventLoader::ReadPhotos(logic, event.get());
    EventLoader::ReadCrews(logic, event.get());
  } catch (const tz::EDerodError& e) {
    outcome.status = (e.code() != 0 ? e.code() : tz::ErrorCode()) & 0xFF;
    if (outcome.status == 0) outcome.status = 1;
    outcome.message = plat::AnsiToUtf8(e.what());
    return outcome;
  } catch (const std::exception& e) {
    outcome.status = 1;
    outcome.message = plat::AnsiToUtf8(e.what());
    return outcome;
  }
  const std::string folder =
      event->data_folder_.empty() ? "." : plat::AnsiToUtf8(event->data_folder_);
  char real[PATH_MAX];
  if (realpath(folder.c_str(), real) == nullptr) {
    outcome.status = 1;
    outcome.message = "the data folder " + folder + " cannot be resolved";
    return outcome;
  }
  event->picture_root_ = real;
  if (form_page) event->form_page_ = form_page(*event);
  outcome.event = std::move(event);
  return outcome;
}

}  // namespace app::serve
