// Classes: Form1Logic, Form1Settings.
// The main window's logic: the two table components, finding the data
// (FormShow), the condition lists (Plnenipodminek1Click), the photo search
// and its result page (HledejClick) and the import of the two CSV files
// (import1Click). It reaches the window only through View, so the Qt window,
// the command line and the tests drive the same code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/result_page.h"
#include "app/search_conditions.h"
#include "app/start_numbers.h"
#include "app/view.h"

namespace tz::dataset {
class TTzDbf;
class DataField;
}  // namespace tz::dataset

namespace app {

class ListCollator;
class ListCollector;
class PictureProbe;
struct CsvLine;

// What an import does with a file that has no data line.
enum class EmptyImport { kRefuse, kAsk, kAllow };

struct Form1Settings {
  // Address in front of "<action>/<action>/..." for pictures missing locally.
  std::string web_base = kDefaultWebBase;
  // Components that may change their tables (the import); the window's
  // components are read-only.
  bool writable = false;
  // The window asks before an import empties a table; the command line
  // refuses unless told otherwise.
  EmptyImport empty_import = EmptyImport::kAsk;
  // Off: the list fill leaves the place list at "všechny" and does not walk
  // the photo table, for a caller that walks it anyway and collects the
  // places itself by CollectPlace.
  bool place_list = true;
};

// The place list's rule for one photo's place value (ANSI, as the table
// component gives it): cut as the lists cut, blank values left out.
void CollectPlace(ListCollector* places, std::string_view place);

class Form1Logic {
 public:
  Form1Logic(View& view, VolumeList& volumes, Form1Settings settings = {});
  ~Form1Logic();
  Form1Logic(const Form1Logic&) = delete;
  Form1Logic& operator=(const Form1Logic&) = delete;

  // ---- Handlers ----------------------------------------------------------------
  // Finds the data folder, opens both tables and fills the lists.
  void FormShow();
  // Fills the three condition lists from the open tables.
  void Plnenipodminek1Click();
  // Runs the search of the chosen conditions and shows its page.
  void HledejClick();
  // Empties both tables and refills them from zav.csv and fotky.csv in the
  // working folder; a file that cannot be imported changes nothing.
  void import1Click();

  // ---- Beyond the window ---------------------------------------------------------
  // Takes folder (ANSI, a trailing "/" is added) as the data folder instead
  // of looking for it; FormShow then starts at the status text.
  void SetDataFolder(const std::string& folder);
  // For the import without the window: locates the data like FormShow and
  // opens both tables, creating missing ones; fills no lists. False when
  // the data folder was not found (a message was shown).
  bool OpenForImport();

  // ---- One search ------------------------------------------------------------------
  // The conditions the three lists hold now: "všechny", the chosen entry, or
  // the text typed into a list's edit field.
  SearchConditions ConditionsFromLists() const;
  // The one entry point of a search: selects the photos of conditions (one
  // walk of the photo table; the record numbers are kept, not the page),
  // sets the status text and answers it; the page is built by ResultPart or
  // WriteResult. HledejClick, the screenshot mode and the command line all
  // come through here.
  std::string Search(const SearchConditions& conditions);
  // The photos the last search selected.
  int32_t FoundCount() const;
  // The last search's result is shown in parts of kPartPhotos photos. The
  // number of parts (1 for up to kPartPhotos photos, also for none).
  static constexpr int32_t kPartPhotos = 1000;
  int ResultPartCount() const;
  // Part k (from 1) of the last search's page: the head, the blocks of its
  // photos and, when the result has more than one part, a navigation line
  // whose links address the other parts as "?part=K". With one part it is
  // exactly the page of the whole search. Empty for k out of range.
  std::string ResultPart(int k);
  // Writes the whole page of the last search (all blocks, no navigation)
  // to sink in pieces as they are built, so memory does not grow with it.
  void WriteResult(const std::function<void(std::string_view)>& sink);

  // ---- State ------------------------------------------------------------------------
  // "" (working folder) or the data folder ending with "/", ANSI.
  const std::string& DataFolderPath() const { return data_folder_; }
  const std::string& NotFoundNote() const { return not_found_note_; }
  bool TablesOpen() const;
  // The entries of the three lists as the last fill gave them.
  const ConditionLists& Lists() const { return lists_; }
  // The engine's error code of a failure while FormShow opened the tables or
  // filled the lists, 1 for damaged data refused at start; 0 when none.
  int StartFailure() const { return start_failure_; }
  // Whether the last import1Click wrote the tables.
  bool ImportDone() const { return import_done_; }
  // The values the last import cut to fit their fields: file, line, field
  // and the value as kept (ANSI).
  const std::vector<std::string>& ImportCuts() const { return import_cuts_; }
  tz::dataset::TTzDbf& TzDb_Fotky() { return *fotky_; }
  tz::dataset::TTzDbf& TzDb_Zav() { return *zav_; }

  // ---- Parts of the search ---------------------------------------------------------
  // The trimmed start numbers of the crews whose class equals klass
  // (locale-aware, letter case ignored).
  std::unordered_set<std::string> StartNumbersOfClass(const std::string& klass);
 private:
  // Within a search: appends the block of the photo the photo component
  // stands on, and the crew lines of the start numbers in nums.
  void PhotoBlock(std::string* page);
  bool ThumbnailIsLocal();
  void StartSearchFields();
  // Appends the blocks of found_[first, first + count) to page; with a sink,
  // hands the page text to it in pieces as it grows.
  void AppendBlocks(size_t first, size_t count, std::string* page,
                    const std::function<void(std::string_view)>* sink);
  void RacerLines(std::string_view nums, std::string* page);
  enum class Located { kWorkingFolder, kDataFolder, kNotFound };
  Located LocateData();
  void OpenTables();
  std::string DamagedFile();
  std::string DamagedIndex();
  void StartFailed(const std::string& message, int code);
  void RemoveIndexFolder();
  bool ReadImportFiles(std::vector<CsvLine>* zav, std::vector<CsvLine>* fotky);
  void ShowMessage(const std::string& text);
  std::string SelectedText(ListId list);
  const ListCollator& Collator();

  View& view_;
  VolumeList& volumes_;
  Form1Settings settings_;
  PageWriter page_writer_;
  std::unique_ptr<tz::dataset::TTzDbf> fotky_, zav_;
  std::unique_ptr<ListCollator> collator_;
  std::string data_folder_;
  bool data_folder_forced_ = false;
  std::string not_found_note_;
  std::string page_;  // the last result page
  bool import_done_ = false;
  std::vector<std::string> import_cuts_;
  int start_failure_ = 0;
  std::string index_folder_;  // where the racer index was built for a disc without it
  std::vector<int32_t> found_;       // the record numbers the last search selected
  ConditionLists lists_;             // the entries the lists were filled with

  // Working state of one search, kept to reuse its storage.
  struct SearchFields;
  std::unique_ptr<SearchFields> search_;
};

}  // namespace app
