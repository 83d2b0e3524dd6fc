// The photo search: the conditions of the three lists resolved by the one
// rule, one walk over the photo table that keeps the selected record
// numbers, one index lookup per start number of each photo shown, and the
// result page built part by part (or streamed whole) from those records.
#include <algorithm>

#include "app/list_collation.h"
#include "app/file_probe.h"
#include "app/text_helpers.h"
#include "app/ansi_texts.h"
#include "app/window_logic.h"
#include "app/window_logic_internal.h"
#include "dataset/table_component.h"

namespace app {

std::string Form1Logic::SelectedText(ListId list) {
  return Cut255(view_.ItemText(list, view_.ItemIndex(list)));
}

std::unordered_set<std::string> Form1Logic::StartNumbersOfClass(const std::string& klass) {
  std::unordered_set<std::string> numbers;
  CollatedMatch same_class(Collator(), klass);
  tz::dataset::DataField* trid = zav_->FieldByName("trid");
  tz::dataset::DataField* c = zav_->FieldByName("c");
  std::string value;
  for (zav_->First(); !zav_->Eof(); zav_->Next()) {
    trid->GetText(&value);
    if (!same_class(value)) continue;
    c->GetText(&value);
    std::string_view number = TrimView(value);
    if (!number.empty()) numbers.emplace(number);
  }
  return numbers;
}

void Form1Logic::RacerLines(std::string_view nums, std::string* page) {
  SearchFields& s = *search_;
  PhotoStartNumbers(nums.substr(0, kShortText), &s.crew_numbers);
  bool first = true;
  for (std::string_view number : s.crew_numbers) {
    s.key.assign(number);
    if (!zav_->Find(s.key)) continue;
    // The tables do not change during a search: each crew record's line is
    // read and written once.
    auto it = s.crews.find(zav_->RecNo());
    if (it == s.crews.end()) {
      SearchFields::Crew crew;
      s.c->GetText(&s.r_c);
      crew.number = TrimView(s.r_c);
      s.jmeno->GetText(&s.r_jmeno);
      s.prijm->GetText(&s.r_prijm);
      s.prezd->GetText(&s.r_prezd);
      s.mesto->GetText(&s.r_mesto);
      s.typvozu->GetText(&s.r_typvozu);
      page_writer_.AppendCrewLine(&crew.line,
                                  {s.r_c, s.r_jmeno, s.r_prijm, s.r_prezd, s.r_mesto, s.r_typvozu}, true);
      it = s.crews.emplace(zav_->RecNo(), std::move(crew)).first;
    }
    // Find matches the key's leading part: only a crew whose number equals
    // this one gets a line (not 120 for 12), and a number without a crew
    // writes nothing.
    if (it->second.number != number) continue;
    if (!first) page->append("<br>");
    page->append(it->second.line);
    first = false;
  }
}

// Whether the thumbnail of the photo the photo component stands on lies in
// the data folder; reads action and picname into the search's texts.
bool Form1Logic::ThumbnailIsLocal() {
  SearchFields& s = *search_;
  s.action->GetText(&s.t_action);
  s.picname->GetText(&s.t_picname);
  s.folder.assign(data_folder_);
  s.folder.append(std::string_view(s.t_action).substr(0, kShortText));
  s.folder.append("/male/");
  s.file.assign(std::string_view(s.t_picname).substr(0, kShortText));
  s.file.append(".jpg");
  return s.pictures.Exists(s.folder, s.file);
}

void Form1Logic::PhotoBlock(std::string* page) {
  SearchFields& s = *search_;
  // The thumbnail decides where both pictures are addressed.
  const bool local = ThumbnailIsLocal();
  s.place->GetText(&s.t_place);
  s.nums->GetText(&s.t_nums);
  page_writer_.AppendBlockStart(page, {s.t_picname, s.t_action, s.t_place, s.t_nums}, data_folder_,
                                local);
  RacerLines(s.t_nums, page);
  PageWriter::AppendBlockEnd(page);
}

void Form1Logic::StartSearchFields() {
  search_ = std::make_unique<SearchFields>();
  SearchFields& s = *search_;
  s.picname = fotky_->FieldByName("PICNAME");
  s.action = fotky_->FieldByName("ACTION");
  s.place = fotky_->FieldByName("PLACE");
  s.nums = fotky_->FieldByName("NUMS");
  s.c = zav_->FieldByName("C");
  s.jmeno = zav_->FieldByName("JMENO");
  s.prijm = zav_->FieldByName("PRIJM");
  s.prezd = zav_->FieldByName("PREZD");
  s.mesto = zav_->FieldByName("MESTO");
  s.typvozu = zav_->FieldByName("TYPVOZU");
}

SearchConditions Form1Logic::ConditionsFromLists() const {
  auto choice = [&](ListId list) {
    const int index = view_.ItemIndex(list);
    std::string edit = view_.EditText(list);
    if (index >= 0 && edit == view_.ItemText(list, index)) {
      return index == 0 ? ListChoice::All() : ListChoice::Entry(std::move(edit));
    }
    return ListChoice::Typed(std::move(edit));
  };
  return {choice(ListId::kStartc), choice(ListId::kTypvozu), choice(ListId::kMisto)};
}

std::string Form1Logic::Search(const SearchConditions& conditions) {
  not_found_note_.clear();
  found_.clear();
  const SearchCriteria criteria = ResolveConditions(conditions, lists_, Collator());
  std::unordered_set<std::string> class_numbers;
  if (!criteria.klass.empty() && !criteria.nothing) class_numbers = StartNumbersOfClass(criteria.klass);
  PhotoFilter filter(criteria, Collator(), &class_numbers);

  // On closed tables this raises the dataset's error before anything shows.
  fotky_->First();
  StartSearchFields();
  SearchFields& s = *search_;
  const std::string missing_note = Ansi("  (nenalezené obrázky přesměrovávám na web..)");
  if (!criteria.nothing) {
    for (; !fotky_->Eof(); fotky_->Next()) {
      if (filter.NeedsNums()) s.nums->GetText(&s.t_nums);
      if (filter.NeedsPlace()) s.place->GetText(&s.t_place);
      if (!filter.Matches(s.t_nums, s.t_place)) continue;
      found_.push_back(fotky_->RecNo());
      if (not_found_note_.empty() && !ThumbnailIsLocal()) not_found_note_ = missing_note;
    }
  }
  search_.reset();
  std::string status = Ansi("nalezeno: ") + std::to_string(found_.size()) + not_found_note_ + criteria.note;
  view_.SetStatusText(status);
  return status;
}

int32_t Form1Logic::FoundCount() const { return static_cast<int32_t>(found_.size()); }

int Form1Logic::ResultPartCount() const {
  return std::max(1, static_cast<int>((found_.size() + kPartPhotos - 1) / kPartPhotos));
}

void Form1Logic::AppendBlocks(size_t first, size_t count, std::string* page,
                              const std::function<void(std::string_view)>* sink) {
  StartSearchFields();
  const size_t end = std::min(found_.size(), first + count);
  for (size_t i = first; i < end; ++i) {
    // Neighbouring records are reached by a step, so the engine keeps
    // reading ahead in record order instead of jumping (and holding the
    // table whole): a result of every photo streams in bounded memory.
    if (i > first && found_[i] == found_[i - 1] + 1) {
      fotky_->Next();
    } else {
      fotky_->SetRecNo(found_[i]);
    }
    PhotoBlock(page);
    // Streaming: hand the text on once it is large enough to write well.
    if (sink != nullptr && page->size() >= (1u << 16)) {
      (*sink)(*page);
      page->clear();
    }
  }
  search_.reset();
}

namespace {

// "a–b z N" for the photos of part k (the dash is Windows-1250's en dash).
std::string PartRange(int k, size_t total) {
  const size_t first = static_cast<size_t>(k - 1) * Form1Logic::kPartPhotos + 1;
  const size_t last = std::min(total, first + Form1Logic::kPartPhotos - 1);
  return std::to_string(first) + Ansi("–") + std::to_string(last) + " z " + std::to_string(total);
}

}  // namespace

std::string Form1Logic::ResultPart(int k) {
  const int parts = ResultPartCount();
  if (k < 1 || k > parts) return {};
  std::string page(PageWriter::Head());
  AppendBlocks(static_cast<size_t>(k - 1) * kPartPhotos, kPartPhotos, &page, nullptr);
  if (parts > 1) {
    page.append("<p>");
    if (k > 1) {
      page.append("<a href=\"?part=" + std::to_string(k - 1) + "\">" + Ansi("předchozí stránka (") +
                  PartRange(k - 1, found_.size()) + ")</a>");
    }
    if (k > 1 && k < parts) page.append(" | ");
    if (k < parts) {
      page.append("<a href=\"?part=" + std::to_string(k + 1) + "\">" + Ansi("další stránka (") +
                  PartRange(k + 1, found_.size()) + ")</a>");
    }
    page.append("</p>");
  }
  return page;
}

void Form1Logic::WriteResult(const std::function<void(std::string_view)>& sink) {
  std::string page(PageWriter::Head());
  AppendBlocks(0, found_.size(), &page, &sink);
  if (!page.empty()) sink(page);
}

void Form1Logic::HledejClick() {
  Search(ConditionsFromLists());
  page_ = ResultPart(1);
  view_.ShowPage(page_);
}

}  // namespace app
