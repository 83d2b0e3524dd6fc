// The main window's logic: table components, data location and the
// condition lists. The search is in search.cpp, the import in
// window_import.cpp.
#include "app/window_logic.h"

#include <unistd.h>

#include <cctype>

#include "app/list_collation.h"
#include "app/event_tables.h"
#include "app/file_probe.h"
#include "app/text_helpers.h"
#include "app/ansi_texts.h"
#include "app/window_logic_internal.h"
#include "common/error_state.h"
#include "dataset/table_component.h"
#include "engine/table_check.h"
#include "index/index_engine.h"
#include "platform/env.h"

namespace app {
namespace {

// The first entry of every condition list; HledejClick treats a selected index 0 as no condition.
const char* const kAll = "všechny";

}  // namespace

Form1Logic::Form1Logic(View& view, VolumeList& volumes, Form1Settings settings)
    : view_(view),
      volumes_(volumes),
      settings_(std::move(settings)),
      page_writer_(settings_.web_base),
      fotky_(std::make_unique<tz::dataset::TTzDbf>()),
      zav_(std::make_unique<tz::dataset::TTzDbf>()) {
  // Both tables get their bare file names here; LocateData and the callers add the data folder
  // later.
  ConfigureEventTable(*fotky_, false, "fotky.dbf", settings_.writable);
  ConfigureEventTable(*zav_, true, "zav.dbf", settings_.writable);
}

// Destroying the object closes the racer table and deletes any index folder that OpenTables
// created for this run.
Form1Logic::~Form1Logic() { RemoveIndexFolder(); }

bool Form1Logic::TablesOpen() const { return fotky_->Active() && zav_->Active(); }

void Form1Logic::SetDataFolder(const std::string& folder) {
  data_folder_ = folder;
  // The trailing slash lets later code append file names directly: "/media/x" becomes "/media/x/",
  // and an empty folder becomes "/".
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
    // The bare name is resolved against the working folder; on success no file names are changed.
    if (FileExists(fotky_->DbfFileName())) return Located::kWorkingFolder;
    const Volume* found = nullptr;
    const std::vector<Volume> volumes = volumes_.Volumes();
    for (const Volume& v : volumes) {
      // A label shorter than six characters is kept whole and so can never match.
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
    // A volume mounted at "/" gives "/" rather than "//".
    data_folder_ = Cut255(Ansi(found->mount_folder == "/" ? "" : found->mount_folder) + "/");
  }
  view_.SetStatusText(Ansi("cesta k datům: ") + data_folder_);
  fotky_->SetDbfFileName(data_folder_ + fotky_->DbfFileName());
  return Located::kDataFolder;
}

// The cheap structural checks of a disc's files before anything is read
// from them: each table's header against its file, and the racer index
// whole (a few hundred keys). Answers the first problem, naming its file,
// or "".
std::string Form1Logic::DamagedFile() {
  for (tz::dataset::TTzDbf* table : {fotky_.get(), zav_.get()}) {
    // Each line of the check is a problem; the first line that does not start with the skipped
    // prefix is answered, for example "zav.dbf: " followed by that line.
    for (const std::string& line : tz::engine::CheckTableHeader(table->DbfFileName())) {
      // Other programs may end a table without the end-of-file marker.
      if (line.rfind("file: no end-of-file marker", 0) == 0) continue;
      return table->DbfFileName() + ": " + line;
    }
  }
  return {};
}

std::string Form1Logic::DamagedIndex() {
  // A closed racer table reports no problem, so this check only makes sense after OpenTables.
  if (!zav_->Active()) return {};
  zav_->SelectWorkArea("CheckIndex");
  // When there is neither a production index nor an index of our own, there is nothing to check.
  if (!tz::engine::HasProductionIndex() && index_folder_.empty()) return {};
  // The index file name is passed only when the index was built in our own folder; otherwise an
  // empty name is passed.
  std::vector<std::string> problems = tz::index::CheckIndex(index_folder_.empty() ? "" : zav_->IndexFileName());
  return problems.empty() ? std::string() : zav_->IndexFileName() + ": " + problems.front();
}

void Form1Logic::OpenTables() {
  // The photo table opens first; if it throws, the racer table is not tried.
  fotky_->SetActive(true);
  try {
    zav_->SetActive(true);
  } catch (const tz::EDerodError& e) {
    // A disc written without the racer index, where it cannot be built:
    // it is built in a folder of the user's own for this run instead.
    const std::string mdx = zav_->IndexFileName();
    const uint16_t code = e.code();
    // The error is rethrown unless all of these hold: no folder of our own exists yet, the index
    // file is absent, and the error is access denied, write protected or path not found. A failure
    // after one rebuild therefore always propagates.
    if (!index_folder_.empty() || FileExists(mdx) || (code != tz::err::kAccessDenied && code != tz::err::kWriteProtected &&
                                                        code != tz::err::kPathNotFound)) throw;
    // The error code is cleared so that the second open starts from no error.
    tz::SetErrorCode(tz::err::kNoError);
    plat::Env& env = plat::CurrentEnv();
    std::string folder;
    // Up to 100 names are tried, each built from the process id and the attempt number;
    // CreateFolder returning 0 counts as created.
    for (int attempt = 0; folder.empty() && attempt < 100; ++attempt) {
      std::string candidate = env.TempFolder() + "/fotocd-index-" + std::to_string(::getpid()) + "-" +
                              std::to_string(attempt);
      if (env.CreateFolder(candidate) == 0) folder = candidate;
    }
    // Inside the handler, this rethrows the original open error.
    if (folder.empty()) throw;
    index_folder_ = folder;
    zav_->SetIndexFileName(index_folder_ + "/zav.MDX");
    // If this second open throws, the exception leaves OpenTables, but index_folder_ is already
    // set, so RemoveIndexFolder still cleans up.
    zav_->SetActive(true);
  }
}

void Form1Logic::RemoveIndexFolder() {
  if (index_folder_.empty()) return;
  try {
    // A failure to close is ignored so that the index file and the folder are still removed.
    zav_->SetActive(false);
  } catch (...) {
  }
  plat::CurrentEnv().Erase(index_folder_ + "/zav.MDX");
  plat::CurrentEnv().RemoveFolder(index_folder_);
  index_folder_.clear();
  // The empty name sends the next open back to the default index location.
  zav_->SetIndexFileName("");
}

void Form1Logic::FormShow() {
  // The failure code is reset on every start.
  start_failure_ = 0;
  const Located located = LocateData();
  if (located == Located::kNotFound) return;
  if (located == Located::kDataFolder) {
    if (!FileExists(fotky_->DbfFileName())) {
      ShowMessage(Ansi("Soubor fotek nenalezen! ") + fotky_->DbfFileName());
      return;
    }
    zav_->SetDbfFileName(data_folder_ + zav_->DbfFileName());
  }
  // This runs before the checks, so DamagedFile sees the files as they are after it.
  FinishTableReplacement(data_folder_);
  std::string damaged = DamagedFile();
  try {
    tz::RaisingErrors raising;
    if (damaged.empty()) {
      OpenTables();
      // The index can only be checked once the racer table is open.
      damaged = DamagedIndex();
    }
    if (damaged.empty()) {
      Plnenipodminek1Click();
      return;
    }
  } catch (const tz::EDerodError& e) {
    // The exception's own code is used; when it is 0, the current error code is used instead.
    StartFailed(e.what(), e.code() != 0 ? e.code() : tz::ErrorCode());
    return;
  } catch (const std::exception& e) {
    StartFailed(e.what(), 1);
    return;
  }
  // This is reached only when a file or the index check reported a problem; the text names that
  // problem.
  StartFailed(Ansi("Data jsou poškozena, nelze v nich hledat: ") + damaged, 1);
}

// A start that cannot go on: the tables are closed, the lists stay empty
// and the one message says why.
void Form1Logic::StartFailed(const std::string& message, int code) {
  // A code of 0 is stored as 1, so a nonzero start_failure_ always marks a failed start.
  start_failure_ = code != 0 ? code : 1;
  for (tz::dataset::TTzDbf* table : {fotky_.get(), zav_.get()}) {
    try {
      // Close errors are swallowed so that both tables are tried and the message is still shown.
      table->SetActive(false);
    } catch (...) {
    }
  }
  tz::SetErrorCode(tz::err::kNoError);
  view_.MessageBox(message, "", kMbOk | kMbIconError);
}

bool Form1Logic::OpenForImport() {
  const Located located = LocateData();
  if (located == Located::kNotFound) return false;
  if (located == Located::kDataFolder) zav_->SetDbfFileName(data_folder_ + zav_->DbfFileName());
  OpenTables();
  return true;
}

// The text is cut before the blank test; places that are blank after trimming are not collected.
void CollectPlace(ListCollector* places, std::string_view place) {
  const std::string text = Cut255(place);
  if (!TrimView(text).empty()) places->Add(text);
}

void Form1Logic::Plnenipodminek1Click() {
  lists_ = ConditionLists{};
  for (auto* list : {&lists_.startc, &lists_.typvozu, &lists_.misto}) list->push_back(Ansi(kAll));

  ListCollector numbers, classes;
  tz::dataset::DataField* c = zav_->FieldByName("C");
  tz::dataset::DataField* prijm = zav_->FieldByName("PRIJM");
  tz::dataset::DataField* jmeno = zav_->FieldByName("JMENO");
  tz::dataset::DataField* trid = zav_->FieldByName("TRID");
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
  ListCollector places;
  // With the place list switched off, the place list holds only its first entry.
  if (settings_.place_list) {
    tz::dataset::DataField* place = fotky_->FieldByName("PLACE");
    for (fotky_->First(); !fotky_->Eof(); fotky_->Next()) {
      place->GetText(&text);
      CollectPlace(&places, text);
    }
  }
  for (auto [list, collector] : {std::pair{&lists_.startc, &numbers}, std::pair{&lists_.typvozu, &classes},
                                 std::pair{&lists_.misto, &places}}) {
    // The sorted entries follow the first entry, so it keeps index 0.
    std::vector<std::string> sorted = collector->Sorted(Collator());
    list->insert(list->end(), sorted.begin(), sorted.end());
  }

  // The lists are shown only once both tables were read whole.
  for (ListId id : {ListId::kStartc, ListId::kTypvozu, ListId::kMisto}) {
    const std::vector<std::string>& entries = lists_.Of(id);
    view_.AddItem(id, entries[0]);
    // The first entry is selected before the rest are added, so each list starts on "no
    // condition".
    view_.SetItemIndex(id, 0);
    view_.AddItems(id, std::vector<std::string>(entries.begin() + 1, entries.end()));
  }
}

}  // namespace app
