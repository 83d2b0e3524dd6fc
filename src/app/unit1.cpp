// The main window's logic: table components, data location and the
// condition lists. The search is in unit1_search.cpp, the import in
// unit1_import.cpp.
#include "app/unit1.h"

#include <cctype>

#include "app/collate.h"
#include "app/picprobe.h"
#include "app/toolz.h"
#include "app/uitext.h"
#include "app/unit1_internal.h"
#include "dataset/utzfds.h"

namespace app {
namespace {

const char* const kAll = "všechny";

void Configure(tz::TTzDbf& table, const char* name, const char* file,
               std::vector<std::string> fields, std::vector<std::string> index_list,
               bool writable) {
  table.SetName(name);
  table.SetDbfFileName(file);
  table.SetDbfFields(fields);
  table.SetIndexList(index_list);
  table.SetHideDeletedRecs(false);
  table.SetTableLanguage(tz::tlOem);
  table.SetReadOnly(!writable);
  table.SetCreateIndex(tz::ciNotFound);
  table.SetExclusive(true);
}

}  // namespace

Form1Logic::Form1Logic(View& view, VolumeList& volumes, Form1Settings settings)
    : view_(view),
      volumes_(volumes),
      settings_(std::move(settings)),
      page_writer_(settings_.web_base),
      fotky_(std::make_unique<tz::TTzDbf>()),
      zav_(std::make_unique<tz::TTzDbf>()) {
  Configure(*fotky_, "TzDb_Fotky", "fotky.dbf",
            {"picname, C, 10, 0", "action, C, 12, 0", "place, C, 18, 0", "nums, C, 35, 0"}, {},
            settings_.writable);
  Configure(*zav_, "TzDb_Zav", "zav.dbf",
            {"c, C, 5, 0", "prijm, C, 15, 0", "jmeno, C, 15, 0", "prezd, C, 15, 0",
             "mesto, C, 20, 0", "trid, C, 8, 0", "typvozu, C, 34, 0"},
            {"C,F,F,c", ""}, settings_.writable);
}

Form1Logic::~Form1Logic() = default;

bool Form1Logic::TablesOpen() const { return fotky_->Active() && zav_->Active(); }

void Form1Logic::SetDataFolder(const std::string& folder) {
  data_folder_ = folder;
  if (data_folder_.empty() || data_folder_.back() != '/') data_folder_ += '/';
  data_folder_forced_ = true;
}

void Form1Logic::ShowMessage(const std::string& text) { view_.MessageBox(text, "", kMbOk); }

const ListCollator& Form1Logic::Collator() {
  if (!collator_) collator_ = std::make_unique<ListCollator>();
  return *collator_;
}

// The data folder: the working folder when it holds the photo table, else
// the first volume whose label begins with "fotocd" in any letter case.
Form1Logic::Located Form1Logic::LocateData() {
  if (!data_folder_forced_) {
    if (FileExists(fotky_->DbfFileName())) return Located::kWorkingFolder;
    const Volume* found = nullptr;
    const std::vector<Volume> volumes = volumes_.Volumes();
    for (const Volume& v : volumes) {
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
    data_folder_ = Cut255(Ansi(found->mount_folder == "/" ? "" : found->mount_folder) + "/");
  }
  view_.SetStatusText(Ansi("cesta k datům: ") + data_folder_);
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
    if (!FileExists(fotky_->DbfFileName())) {
      ShowMessage(Ansi("Soubor fotek nenalezen! ") + fotky_->DbfFileName());
      return;
    }
    zav_->SetDbfFileName(data_folder_ + zav_->DbfFileName());
  }
  OpenTables();
  Plnenipodminek1Click();
}

bool Form1Logic::OpenForImport() {
  const Located located = LocateData();
  if (located == Located::kNotFound) return false;
  if (located == Located::kDataFolder) zav_->SetDbfFileName(data_folder_ + zav_->DbfFileName());
  OpenTables();
  return true;
}

void Form1Logic::Plnenipodminek1Click() {
  view_.AddItem(ListId::kStartc, Ansi(kAll));
  view_.SetItemIndex(ListId::kStartc, 0);
  view_.AddItem(ListId::kTypvozu, Ansi(kAll));
  view_.SetItemIndex(ListId::kTypvozu, 0);

  ListCollector numbers, classes;
  tz::DataField* c = zav_->FieldByName("C");
  tz::DataField* prijm = zav_->FieldByName("PRIJM");
  tz::DataField* jmeno = zav_->FieldByName("JMENO");
  tz::DataField* trid = zav_->FieldByName("TRID");
  std::string entry, text;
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
    if (!TrimView(text).empty()) classes.Add(text);
  }
  view_.AddItems(ListId::kStartc, numbers.Sorted(Collator()));
  view_.AddItems(ListId::kTypvozu, classes.Sorted(Collator()));

  view_.AddItem(ListId::kMisto, Ansi(kAll));
  view_.SetItemIndex(ListId::kMisto, 0);
  ListCollector places;
  tz::DataField* place = fotky_->FieldByName("PLACE");
  for (fotky_->First(); !fotky_->Eof(); fotky_->Next()) {
    place->GetText(&text);
    text = Cut255(text);
    if (!TrimView(text).empty()) places.Add(text);
  }
  view_.AddItems(ListId::kMisto, places.Sorted(Collator()));
}

}  // namespace app
