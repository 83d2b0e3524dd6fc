// The main window's logic: table components, data location and the
// condition lists. The search is in unit1_search.cpp, the import in
// unit1_import.cpp.
#include "app/unit1.h"

#include <cctype>

#include "app/collate.h"
#include "app/event_tables.h"
#include "app/picprobe.h"
#include "app/toolz.h"
#include "app/uitext.h"
#include "app/unit1_internal.h"
#include "dataset/utzfds.h"

namespace app {
namespace {

// The first entry of every condition list; the search treats a selected index 0 as no condition,
// so this entry must stay at position 0.
const char* const kAll = "všechny";

}  // namespace

Form1Logic::Form1Logic(View& view, VolumeList& volumes, Form1Settings settings)
    : view_(view),
      volumes_(volumes),
      settings_(std::move(settings)),
      page_writer_(settings_.web_base),
      fotky_(std::make_unique<tz::TTzDbf>()),
      zav_(std::make_unique<tz::TTzDbf>()) {
  // Both tables get their bare file names here; LocateData later prefixes the photo table's name
  // with the data folder, and the callers prefix the racer table's name.
  ConfigureEventTable(*fotky_, false, "fotky.dbf", settings_.writable);
  ConfigureEventTable(*zav_, true, "zav.dbf", settings_.writable);
}

Form1Logic::~Form1Logic() = default;

// Both tables must be active before the lists can be filled or a search can run.
bool Form1Logic::TablesOpen() const { return fotky_->Active() && zav_->Active(); }

void Form1Logic::SetDataFolder(const std::string& folder) {
  data_folder_ = folder;
  // The trailing slash lets later code append a file name directly: "/media/x" becomes
  // "/media/x/", and an empty folder becomes "/".
  if (data_folder_.empty() || data_folder_.back() != '/') data_folder_ += '/';
  // With a forced folder, LocateData skips both the working-folder check and the volume scan.
  data_folder_forced_ = true;
}

void Form1Logic::ShowMessage(const std::string& text) { view_.MessageBox(text, "", kMbOk); }

const ListCollator& Form1Logic::Collator() {
  // The collator is built on first use and then shared by the list sorting and the search matches.
  if (!collator_) collator_ = std::make_unique<ListCollator>();
  return *collator_;
}

// The data folder: the working folder when it holds the photo table, else
// the first volume whose label begins with "fotocd" in any letter case.
Form1Logic::Located Form1Logic::LocateData() {
  if (!data_folder_forced_) {
    // The bare name is resolved against the working folder; on success no file names are changed.
    if (FileExists(fotky_->DbfFileName())) return Located::kWorkingFolder;
    const Volume* found = nullptr;
    const std::vector<Volume> volumes = volumes_.Volumes();
    for (const Volume& v : volumes) {
      // A label shorter than six characters is kept whole and so can never equal "fotocd".
      std::string label = v.label.substr(0, 6);
      for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (label == "fotocd") {
        found = &v;
        break;
      }
    }
    if (found == nullptr) {
      ShowMessage(Ansi("CD-ROM s daty nenalezeno ! (musí se jmenovat fotocd..!)"));
      return Located::kNotFound;
    }
    // A volume mounted at "/" gives "/" rather than "//"; a volume at "/media/cd" gives
    // "/media/cd/".
    data_folder_ = Cut255(Ansi(found->mount_folder == "/" ? "" : found->mount_folder) + "/");
  }
  view_.SetStatusText(Ansi("cesta k datům: ") + data_folder_);
  // Only the photo table is prefixed here; on kDataFolder each caller prefixes the racer table's
  // name itself.
  fotky_->SetDbfFileName(data_folder_ + fotky_->DbfFileName());
  return Located::kDataFolder;
}

void Form1Logic::OpenTables() {
  fotky_->SetActive(true);
  zav_->SetActive(true);
}

void Form1Logic::FormShow() {
  const Located located = LocateData();
  if (located == Located::kNotFound) return;
  if (located == Located::kDataFolder) {
    // Only the photo table's existence is checked before both tables are opened.
    if (!FileExists(fotky_->DbfFileName())) {
      ShowMessage(Ansi("Soubor fotek nenalezen! ") + fotky_->DbfFileName());
      return;
    }
    zav_->SetDbfFileName(data_folder_ + zav_->DbfFileName());
  }
  OpenTables();
  // The lists are filled only after both tables opened without throwing.
  Plnenipodminek1Click();
}

bool Form1Logic::OpenForImport() {
  const Located located = LocateData();
  if (located == Located::kNotFound) return false;
  // This is the same naming as FormShow, but without the check that the photo file exists.
  if (located == Located::kDataFolder) zav_->SetDbfFileName(data_folder_ + zav_->DbfFileName());
  OpenTables();
  return true;
}

void Form1Logic::Plnenipodminek1Click() {
  // The stored lists are rebuilt from scratch on every call.
  lists_ = ConditionLists{};
  for (auto* list : {&lists_.startc, &lists_.typvozu, &lists_.misto}) list->push_back(Ansi(kAll));

  ListCollector numbers, classes;
  tz::DataField* c = zav_->FieldByName("C");
  tz::DataField* prijm = zav_->FieldByName("PRIJM");
  tz::DataField* jmeno = zav_->FieldByName("JMENO");
  tz::DataField* trid = zav_->FieldByName("TRID");
  std::string entry, text;
  // Each racer becomes one entry: the padded start number, " - ", the surname, a blank and the
  // first name.
  for (zav_->First(); !zav_->Eof(); zav_->Next()) {
    c->GetText(&text);
    entry = PadStartNumber(text);
    entry += " - ";
    prijm->GetText(&text);
    entry += Cut255(text);
    entry += ' ';
    jmeno->GetText(&text);
    entry += Cut255(text);
    numbers.Add(entry);
    trid->GetText(&text);
    text = Cut255(text);
    // Classes that are blank after trimming are left out of the list.
    if (!TrimView(text).empty()) classes.Add(text);
  }
  ListCollector places;
  tz::DataField* place = fotky_->FieldByName("PLACE");
  for (fotky_->First(); !fotky_->Eof(); fotky_->Next()) {
    place->GetText(&text);
    text = Cut255(text);
    if (!TrimView(text).empty()) places.Add(text);
  }
  // The sorted entries are appended after kAll, so the first entry stays first whatever the
  // collation does.
  for (auto [list, collector] : {std::pair{&lists_.startc, &numbers}, std::pair{&lists_.typvozu, &classes},
                                 std::pair{&lists_.misto, &places}}) {
    std::vector<std::string> sorted = collector->Sorted(Collator());
    list->insert(list->end(), sorted.begin(), sorted.end());
  }

  // The lists are shown only once both tables were read whole.
  for (ListId id : {ListId::kStartc, ListId::kTypvozu, ListId::kMisto}) {
    const std::vector<std::string>& entries = lists_.Of(id);
    view_.AddItem(id, entries[0]);
    // The first entry is added and selected before the rest, so each list starts on "no
    // condition".
    view_.SetItemIndex(id, 0);
    view_.AddItems(id, std::vector<std::string>(entries.begin() + 1, entries.end()));
  }
}

}  // namespace app
