// Loading an event through the window's logic and one walk of the photo
// table, and the search over the loaded copy.
#include "app/serve/event_index.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "app/ansi_texts.h"
#include "app/file_probe.h"
#include "app/list_collation.h"
#include "app/result_page.h"
#include "app/serve/request_text.h"
#include "app/start_numbers.h"
#include "app/text_helpers.h"
#include "app/window_logic.h"
#include "common/error_state.h"
#include "dataset/dbf_dataset.h"
#include "dataset/table_component.h"
#include "engine/work_areas.h"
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

// A value's page texts: escaped, and as an address component.
std::string Html(std::string_view ansi) {
  std::string out;
  AppendHtmlEscaped(&out, plat::AnsiToUtf8(ansi));
  return out;
}

std::string Address(std::string_view ansi) {
  std::string out;
  AppendPercentEncoded(&out, plat::AnsiToUtf8(ansi));
  return out;
}

constexpr size_t kHugePage = 2 << 20;

}  // namespace

void* AllocateLarge(size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, size, MADV_HUGEPAGE);  // a hint: without it the memory works all the same
  return p;
}

void FreeLarge(void* p, size_t bytes) {
  if (bytes < kHugePage) {
    ::operator delete(p);
    return;
  }
  munmap(p, (bytes + kHugePage - 1) / kHugePage * kHugePage);
}

PageTexts::PageTexts() : html_(256), address_(256) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    html_[b] = Html(byte);
    // A lone "." is written as an escape; inside a name it is not.
    address_[b] = Address("a" + byte).substr(1);
    if (address_[b].empty()) whole_only_ = true;
  }
}

void PageTexts::AppendHtml(std::string* out, std::string_view ansi) const {
  size_t run = 0;
  for (size_t k = 0; k < ansi.size(); ++k) {
    const std::string& text = html_[static_cast<uint8_t>(ansi[k])];
    if (text.size() == 1 && text[0] == ansi[k]) continue;
    out->append(ansi.data() + run, k - run);
    out->append(text);
    run = k + 1;
  }
  out->append(ansi.data() + run, ansi.size() - run);
}

void PageTexts::AppendAddress(std::string* out, std::string_view ansi) const {
  // "." and ".." alone become escapes as a whole: a text that may come out
  // as one of them goes the whole way.
  if (ansi.size() <= 2 || whole_only_) {
    AppendPercentEncoded(out, plat::AnsiToUtf8(ansi));
    return;
  }
  for (char c : ansi) out->append(address_[static_cast<uint8_t>(c)]);
}

class EventLoader {
 public:
  explicit EventLoader(Event* e) : e_(e) {
    for (int b = 0; b < 256; ++b) {
      upper_[b] = plat::AnsiUpperText(std::string(1, static_cast<char>(b)))[0];
    }
  }
  void ReadPhotos(Form1Logic& logic);
  void ReadCrews(Form1Logic& logic);
  void Finish(const ListCollator& collator);
  void ListPhotosOfNumbers();

 private:
  void AddPhoto(std::string_view picname, std::string_view action, std::string_view place,
                std::string_view nums);
  // A value met lately: its length and first 8 bytes tell most apart.
  struct Recent {
    uint64_t head = 0;
    size_t size = SIZE_MAX;
    uint32_t id = 0;
  };
  uint32_t ValueId(std::string_view text, std::array<Recent, 8>* recent);
  bool ThumbnailLocal(uint32_t action, std::string_view picname);
  void AddNums(std::string_view nums);

  Event* e_;
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> value_ids_;
  // The values last met as event and as place, tried before the map.
  std::array<Recent, 8> recent_actions_, recent_places_;
  size_t next_recent_ = 0;
  std::vector<bool> place_collected_;  // by value id
  ListCollector places_;
  // By value id as an event: the upper-cased names in its thumbnail
  // folder (null until listed).
  std::vector<const std::unordered_set<std::string>*> thumbnails_;
  PictureProbe probe_;
  std::array<char, 256> upper_;
  std::string key_;
  std::vector<std::string_view> parsed_;
  // By start-number text: its photos, and its numbers each once.
  std::vector<uint32_t> photos_of_nums_;
  std::vector<uint32_t> unique_at_{0}, unique_;
  std::span<const uint32_t> Unique(uint32_t nums) const {
    return {unique_.data() + unique_at_[nums], unique_.data() + unique_at_[nums + 1]};
  }
};

uint32_t EventLoader::ValueId(std::string_view text, std::array<Recent, 8>* recent) {
  const std::vector<std::string>& values = e_->values_;
  uint64_t head = 0;
  for (size_t k = 0, n = std::min<size_t>(text.size(), 8); k < n; ++k) {
    head |= static_cast<uint64_t>(static_cast<uint8_t>(text[k])) << (8 * k);
  }
  for (const Recent& r : *recent) {
    if (r.head == head && r.size == text.size() &&
        (text.size() <= 8 || std::string_view(values[r.id]).substr(8) == text.substr(8))) {
      return r.id;
    }
  }
  uint32_t id;
  auto it = value_ids_.find(text);
  if (it != value_ids_.end()) {
    id = it->second;
  } else {
    id = static_cast<uint32_t>(values.size());
    e_->values_.emplace_back(text);
    value_ids_.emplace(std::string(text), id);
  }
  (*recent)[next_recent_++ % recent->size()] = {head, text.size(), id};
  return id;
}

// The thumbnail test of the window's page (its PictureProbe): the file
// <event>/male/<picname>.jpg, letter case ignored, each folder listed once.
bool EventLoader::ThumbnailLocal(uint32_t action, std::string_view picname) {
  if (thumbnails_.size() <= action) thumbnails_.resize(action + 1, nullptr);
  const std::unordered_set<std::string>*& names = thumbnails_[action];
  if (names == nullptr) {
    std::string folder = e_->data_folder_;
    folder.append(std::string_view(e_->values_[action]).substr(0, kShortText));
    folder.append("/male/");
    names = &probe_.Names(folder);
  }
  if (names->empty()) return false;
  key_.clear();
  for (char c : picname.substr(0, kShortText)) key_.push_back(upper_[static_cast<uint8_t>(c)]);
  for (char c : std::string_view(".jpg")) key_.push_back(upper_[static_cast<uint8_t>(c)]);
  return names->count(key_) != 0;
}

// The start numbers of a start-number text met first (its text cut as the
// window cuts it, read by PhotoStartNumbers), as ids in their order,
// repeats kept; a number met first gets the next id.
void EventLoader::AddNums(std::string_view nums) {
  PhotoStartNumbers(nums.substr(0, kShortText), &parsed_);
  for (std::string_view number : parsed_) {
    auto it = e_->number_ids_.find(number);
    if (it == e_->number_ids_.end()) {
      const auto id = static_cast<uint32_t>(e_->numbers_.size());
      e_->numbers_.emplace_back(number);
      it = e_->number_ids_.emplace(e_->numbers_.back(), id).first;
    }
    e_->nums_numbers_.push_back(it->second);
    const auto first = unique_.begin() + unique_at_.back();
    if (std::find(first, unique_.end(), it->second) == unique_.end()) unique_.push_back(it->second);
  }
  e_->nums_numbers_at_.push_back(static_cast<uint32_t>(e_->nums_numbers_.size()));
  unique_at_.push_back(static_cast<uint32_t>(unique_.size()));
  photos_of_nums_.push_back(0);
}

void EventLoader::AddPhoto(std::string_view picname, std::string_view action,
                           std::string_view place, std::string_view nums) {
  picname = picname.substr(0, 0xFFFF);
  // The start-number text's slot is fetched while the rest is done.
  const TextTable::Key nums_key = TextTable::KeyOf(nums);
  e_->nums_.Prefetch(nums_key);
  if (e_->texts_.size() + picname.size() > UINT32_MAX || e_->photos_.size() >= UINT32_MAX) {
    throw std::runtime_error("the photo table is too large to be served");
  }
  Event::Photo photo;
  photo.at = static_cast<uint32_t>(e_->texts_.size());
  photo.picname_len = static_cast<uint16_t>(picname.size());
  e_->texts_.append(picname);
  photo.action = ValueId(action, &recent_actions_);
  photo.place = ValueId(place, &recent_places_);
  // The place list gets each distinct text once, in the order first met,
  // which is what the window's walk gives it.
  if (place_collected_.size() <= photo.place) place_collected_.resize(photo.place + 1);
  if (!place_collected_[photo.place]) {
    place_collected_[photo.place] = true;
    CollectPlace(&places_, place);
  }
  photo.local = ThumbnailLocal(photo.action, picname);
  // Each start-number text is read once, however many photos name it.
  photo.nums = e_->nums_.Id(nums, nums_key);
  if (photo.nums == photos_of_nums_.size()) AddNums(nums);
  ++photos_of_nums_[photo.nums];
  e_->photos_.push_back(photo);
}

// The photos of each start number, in table order, each once, placed in
// one array by the counts of the walk.
void EventLoader::ListPhotosOfNumbers() {
  // A number's photos: those of each start-number text naming it.
  const size_t count = e_->numbers_.size();
  std::vector<uint32_t> at(count + 1, 0);
  for (uint32_t nums = 0; nums < photos_of_nums_.size(); ++nums) {
    for (uint32_t id : Unique(nums)) at[id + 1] += photos_of_nums_[nums];
  }
  for (size_t id = 0; id < count; ++id) at[id + 1] += at[id];
  e_->number_photos_.resize(at[count]);
  e_->number_photos_at_ = at;
  for (uint32_t i = 0; i < e_->photos_.size(); ++i) {
    for (uint32_t id : Unique(e_->photos_[i].nums)) e_->number_photos_[at[id]++] = i;
  }
}

void EventLoader::ReadPhotos(Form1Logic& logic) {
  tz::dataset::TTzDbf& fotky = logic.TzDb_Fotky();
  tz::dataset::DataField* fields[4] = {fotky.FieldByName("PICNAME"), fotky.FieldByName("ACTION"),
                              fotky.FieldByName("PLACE"), fotky.FieldByName("NUMS")};
  // Room for the whole table at once: growing by copies would touch the
  // memory twice.
  const size_t records = static_cast<size_t>(std::max(fotky.RecordCount(), 0));
  e_->photos_.reserve(records);
  e_->texts_.reserve(records * static_cast<size_t>(fields[0]->Size()));
  const bool texts = std::all_of(std::begin(fields), std::end(fields), [](tz::dataset::DataField* f) {
    return f->Kind() == tz::dataset::FieldKind::kString;
  });
  if (!texts) {
    // Fields of other types: their texts as the component makes them.
    std::string value[4];
    for (fotky.First(); !fotky.Eof(); fotky.Next()) {
      for (int f = 0; f < 4; ++f) fields[f]->GetText(&value[f]);
      AddPhoto(value[0], value[1], value[2], value[3]);
    }
    return;
  }
  // Text fields: read in the engine's decoded record of the component's
  // own work area, in the component's record order, each value as the
  // component's GetText gives it (its length byte, trailing blanks off).
  int no[4];
  size_t capacity[4];
  for (int f = 0; f < 4; ++f) {
    no[f] = fields[f]->FieldNo();
    capacity[f] = static_cast<size_t>(fields[f]->Size());
  }
  fotky.SelectWorkArea("ReadPhotos");
  // The decoded record of an open table stays in one place: the fields'
  // addresses are taken once.
  const uint8_t* address[4];
  for (int f = 0; f < 4; ++f) address[f] = tz::engine::FieldAddress(no[f]);
  std::string_view value[4];
  for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
    for (int f = 0; f < 4; ++f) {
      const uint8_t* p = address[f];
      value[f] = std::string_view(reinterpret_cast<const char*>(p + 1),
                                  tz::dataset::TrimmedTextLength(p, capacity[f]));
    }
    AddPhoto(value[0], value[1], value[2], value[3]);
  }
}

void EventLoader::ReadCrews(Form1Logic& logic) {
  // The start numbers of each class entry, by the window's own function,
  // marked by number id.
  const size_t count = e_->numbers_.size();
  for (size_t i = 1; i < e_->lists_.typvozu.size(); ++i) {
    const std::string klass = Cut255(e_->lists_.typvozu[i]);
    if (klass.empty() || e_->class_marks_.count(klass) != 0) continue;
    std::vector<bool> marks(count);
    for (const std::string& number : logic.StartNumbersOfClass(klass)) {
      auto it = e_->number_ids_.find(number);
      if (it != e_->number_ids_.end()) marks[it->second] = true;
    }
    e_->class_marks_.emplace(klass, std::move(marks));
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
  e_->crew_lines_.assign(count, std::string());
  e_->has_crew_.assign(count, false);
  for (uint32_t id = 0; id < count; ++id) {
    const std::string& number = e_->numbers_[id];
    if (!zav.Find(number)) continue;
    for (int f = 0; f < 6; ++f) fields[f]->GetText(&value[f]);
    if (TrimView(value[0]) != number) continue;
    line.clear();
    writer.AppendCrewLine(&line, {value[0], value[1], value[2], value[3], value[4], value[5]},
                          true);
    // The window's line is Windows-1250 page text; this page is UTF-8.
    if (!plat::ToUtf8(1250, line, &utf8)) utf8 = plat::AnsiToUtf8(line);
    e_->crew_lines_[id] = utf8;
    e_->has_crew_[id] = true;
  }
}

void EventLoader::Finish(const ListCollator& collator) {
  // The place list: "všechny" as the window's fill left it, then the
  // places in the window's order.
  const std::vector<std::string> places = places_.Sorted(collator);
  e_->lists_.misto.insert(e_->lists_.misto.end(), places.begin(), places.end());
  for (ListId list : {ListId::kStartc, ListId::kTypvozu, ListId::kMisto}) {
    const std::vector<std::string>& entries = e_->lists_.Of(list);
    auto& index = e_->entry_index_[static_cast<int>(list)];
    for (size_t i = 1; i < entries.size(); ++i) index.emplace(entries[i], static_cast<int>(i));
  }
  for (size_t i = 1; i < e_->lists_.startc.size(); ++i) {
    e_->entry_of_number_.emplace(StartNumberOf(e_->lists_.startc[i]), static_cast<int>(i));
  }
  e_->value_pages_.reserve(e_->values_.size());
  for (const std::string& value : e_->values_) {
    const std::string_view shown = std::string_view(value).substr(0, kShortText);
    e_->value_pages_.push_back({Html(value), Html(shown), Address(shown)});
  }
}

int Event::EntryIndex(ListId list, std::string_view ansi) const {
  const auto& index = entry_index_[static_cast<int>(list)];
  auto it = index.find(ansi);
  return it == index.end() ? -1 : it->second;
}

void Event::AppendCrewLines(uint32_t i, std::string* out) const {
  bool first = true;
  for (uint32_t id : NumbersOf(i)) {
    if (!has_crew_[id]) continue;
    if (!first) out->append("<br>");
    out->append(crew_lines_[id]);
    first = false;
  }
}

// A typed start number stands for the entry that the window's rule picks
// for it (EntryOfTypedText: "všechny" or the first entry whose start number
// equals the trimmed text), found by the number instead of reading every
// entry; a text that names no entry is left to ResolveConditions, which
// writes its note.
SearchConditions Event::PreResolved(const SearchConditions& conditions,
                                    const ListCollator& collator) const {
  SearchConditions out = conditions;
  if (conditions.number.kind != ListChoice::Kind::kTyped) return out;
  const std::string wanted = TrimText(Cut255(conditions.number.text));
  if (wanted.empty() ||
      (!lists_.startc.empty() && collator.Equal(TrimText(lists_.startc[0]), wanted))) {
    out.number = ListChoice::All();
    return out;
  }
  auto it = entry_of_number_.find(wanted);
  if (it != entry_of_number_.end()) out.number = ListChoice::Entry(lists_.startc[it->second]);
  return out;
}

Event::Found Event::Search(const SearchConditions& conditions, const ListCollator& collator) const {
  Found found;
  const SearchCriteria criteria =
      ResolveConditions(PreResolved(conditions, collator), lists_, collator);
  // PhotoFilter's tests on ids: the chosen number among the photo's
  // numbers, the place equal by the collator (each distinct place compared
  // once), one of the photo's numbers among the class's.
  constexpr uint32_t kNone = UINT32_MAX;
  uint32_t number = kNone;
  bool none = criteria.nothing;
  if (!criteria.number.empty()) {
    auto it = number_ids_.find(criteria.number);
    if (it == number_ids_.end())
      none = true;
    else
      number = it->second;
  }
  const std::vector<bool>* klass = nullptr;
  if (!criteria.klass.empty()) {
    auto it = class_marks_.find(criteria.klass);
    if (it == class_marks_.end())
      none = true;
    else
      klass = &it->second;
  }
  CollatedMatch same_place(collator, criteria.place);
  std::vector<int8_t> place_matches;
  if (!criteria.place.empty()) place_matches.assign(values_.size(), -1);
  bool remote = false;
  auto consider = [&](uint32_t i) {
    const std::span<const uint32_t> numbers = NumbersOf(i);
    if (number != kNone && std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
      return;
    }
    if (!place_matches.empty()) {
      int8_t& match = place_matches[photos_[i].place];
      if (match < 0) match = same_place(values_[photos_[i].place]) ? 1 : 0;
      if (match == 0) return;
    }
    if (klass != nullptr &&
        std::none_of(numbers.begin(), numbers.end(), [&](uint32_t id) { return (*klass)[id]; })) {
      return;
    }
    found.photos.push_back(i);
    remote = remote || !photos_[i].local;
  };
  // The per-number lists give the candidates; the tests decide.
  if (none) {
  } else if (number != kNone) {
    for (uint32_t i : PhotosOf(number)) consider(i);
  } else if (klass != nullptr) {
    std::vector<uint32_t> candidates;
    for (uint32_t id = 0; id < klass->size(); ++id) {
      if (!(*klass)[id]) continue;
      const std::span<const uint32_t> photos = PhotosOf(id);
      candidates.insert(candidates.end(), photos.begin(), photos.end());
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
    // A damaged table fails the load instead of ending the server.
    tz::RaisingErrors raising;
    // The place list is filled from the walk below, the table's one walk.
    Form1Settings settings;
    settings.place_list = false;
    Form1Logic logic(view, volumes, settings);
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
    EventLoader loader(event.get());
    loader.ReadPhotos(logic);
    loader.ListPhotosOfNumbers();
    loader.ReadCrews(logic);
    loader.Finish(ListCollator());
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
