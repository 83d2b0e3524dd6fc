// The photo search: one walk over the photo table, the conditions of the
// three lists, one index lookup per start number of each selected photo,
// and the result page built in one buffer.
#include <algorithm>

#include "app/collate.h"
#include "app/picprobe.h"
#include "app/toolz.h"
#include "app/uitext.h"
#include "app/unit1.h"
#include "app/unit1_internal.h"
#include "dataset/utzfds.h"

namespace app {


std::string Form1Logic::SelectedText(ListId list) {
  return Cut255(view_.ItemText(list, view_.ItemIndex(list)));
}

std::unordered_set<std::string> Form1Logic::StartNumbersOfClass(const std::string& klass) {
  std::unordered_set<std::string> numbers;
  CollatedMatch same_class(Collator(), klass);
  tz::DataField* trid = zav_->FieldByName("trid");
  tz::DataField* c = zav_->FieldByName("c");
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

void Form1Logic::PhotoBlock(std::string* page) {
  SearchFields& s = *search_;
  s.action->GetText(&s.t_action);
  s.picname->GetText(&s.t_picname);
  s.place->GetText(&s.t_place);
  s.nums->GetText(&s.t_nums);
  // The thumbnail decides where both pictures are addressed.
  s.folder.assign(data_folder_);
  s.folder.append(std::string_view(s.t_action).substr(0, kShortText));
  s.folder.append("/male/");
  s.file.assign(std::string_view(s.t_picname).substr(0, kShortText));
  s.file.append(".jpg");
  const bool local = s.pictures.Exists(s.folder, s.file);
  if (!local) not_found_note_ = s.note;
  page_writer_.AppendBlockStart(page, {s.t_picname, s.t_action, s.t_place, s.t_nums}, data_folder_,
                                local);
  RacerLines(s.t_nums, page);
  PageWriter::AppendBlockEnd(page);
}

void Form1Logic::HledejClick() {
  not_found_note_.clear();
  // The page buffer keeps its room from one search to the next.
  std::string& page = page_;
  page.assign(PageWriter::Head());

  // The conditions; a list on its first entry, or on no entry, sets none.
  std::string number, place, klass;
  std::unordered_set<std::string> class_numbers;
  if (view_.ItemIndex(ListId::kStartc) != 0) number = StartNumberOf(SelectedText(ListId::kStartc));
  if (view_.ItemIndex(ListId::kMisto) != 0) place = SelectedText(ListId::kMisto);
  if (view_.ItemIndex(ListId::kTypvozu) != 0) {
    klass = SelectedText(ListId::kTypvozu);
    if (!klass.empty()) class_numbers = StartNumbersOfClass(klass);
  }
  CollatedMatch same_place(Collator(), place);

  // On closed tables this raises the dataset's error before anything shows.
  fotky_->First();
  search_ = std::make_unique<SearchFields>();
  SearchFields& s = *search_;
  s.note = Ansi("  (nenalezené obrázky přesměrovávám na web..)");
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

  int32_t count = 0;
  for (; !fotky_->Eof(); fotky_->Next()) {
    bool pass = true;
    if (!number.empty() || !klass.empty()) {
      s.nums->GetText(&s.t_nums);
      PhotoStartNumbers(std::string_view(s.t_nums).substr(0, kShortText), &s.numbers);
    }
    if (!number.empty()) {
      pass = std::find(s.numbers.begin(), s.numbers.end(), number) != s.numbers.end();
    }
    if (pass && !place.empty()) {
      s.place->GetText(&s.t_place);
      pass = same_place(s.t_place);
    }
    if (pass && !klass.empty()) {
      pass = std::any_of(s.numbers.begin(), s.numbers.end(), [&](std::string_view n) {
        return class_numbers.count(std::string(n)) != 0;
      });
    }
    if (pass) {
      ++count;
      PhotoBlock(&page);
    }
  }
  search_.reset();

  view_.SetStatusText(Ansi("nalezeno: ") + std::to_string(count) + not_found_note_);
  view_.ShowPage(page);
}

}  // namespace app
