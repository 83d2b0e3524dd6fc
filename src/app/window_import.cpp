// The import of zav.csv and fotky.csv into the two tables. Both files are
// read, checked and fitted to the tables' fields whole first; then the new
// tables are written beside the old ones and replaced in one protected
// step (event_tables.h), so a refused file, a failing disc or a killed
// program leaves the old event whole, and a finished import the new one.
#include "app/import_files.h"
#include "app/event_tables.h"
#include "app/ansi_texts.h"
#include "app/window_logic.h"
#include "common/error_state.h"
#include "dataset/table_component.h"

namespace app {
namespace {

constexpr size_t kZavFields = 7;
constexpr size_t kFotkyFields = 4;

const std::vector<ImportField>& RacerFit() {
  using Fit = ImportField::Fit;
  static const std::vector<ImportField> fields = {
      {"c", 5, Fit::kRefuse},      {"prijm", 15, Fit::kCut}, {"jmeno", 15, Fit::kCut},
      {"prezd", 15, Fit::kCut},    {"mesto", 20, Fit::kCut}, {"trid", 8, Fit::kCut},
      {"typvozu", 34, Fit::kCut}};
  return fields;
}

const std::vector<ImportField>& PhotoFit() {
  using Fit = ImportField::Fit;
  static const std::vector<ImportField> fields = {
      {"picname", 10, Fit::kCut}, {"action", 12, Fit::kCut}, {"place", 18, Fit::kCut}, {"nums", 35, Fit::kAtComma}};
  return fields;
}

std::vector<std::vector<std::string>> Fields(const std::vector<CsvLine>& rows) {
  std::vector<std::vector<std::string>> out;
  out.reserve(rows.size());
  for (const CsvLine& row : rows) out.push_back(row.fields);
  return out;
}

}  // namespace

bool Form1Logic::ReadImportFiles(std::vector<CsvLine>* zav, std::vector<CsvLine>* fotky) {
  std::string message;
  import_cuts_.clear();
  bool ok = true;
  for (auto [name, needed, rows, fit] : {std::tuple{"zav.csv", kZavFields, zav, &RacerFit()},
                                         std::tuple{"fotky.csv", kFotkyFields, fotky, &PhotoFit()}}) {
    ok = ReadCsvFile(name, needed, rows, &message, true) &&
         FitImportRows(name, *fit, rows, &import_cuts_, &message);
    if (ok && rows->empty() && settings_.empty_import != EmptyImport::kAllow) {
      // A file with no data would empty its table: only when asked to.
      const std::string text = Ansi("Soubor ") + name + Ansi(" neobsahuje žádná data, import neproveden.");
      if (settings_.empty_import == EmptyImport::kAsk) {
        ok = view_.MessageBox(Ansi("Soubor ") + name +
                                  Ansi(" neobsahuje žádná data. Opravdu vyprázdnit tabulku?"),
                              "", kMbYesNo | kMbIconQuestion) == kIdYes;
        if (!ok) message = text;
      } else {
        ok = false;
        message = text;
      }
    }
    if (!ok) break;
  }
  if (ok) return true;
  view_.SetStatusText(Ansi("Import zrušen.."));
  view_.MessageBox(message, "", kMbOk | kMbIconError);
  return false;
}

void Form1Logic::import1Click() {
  import_done_ = false;
  view_.SetStatusText(Ansi("Import zahajen.."));
  view_.ProcessMessages();
  std::vector<CsvLine> zav_rows, fotky_rows;
  if (!ReadImportFiles(&zav_rows, &fotky_rows)) return;
  EventRows rows{Fields(zav_rows), Fields(fotky_rows)};
  // The files of the open tables are replaced: both are closed meanwhile.
  fotky_->SetActive(false);
  zav_->SetActive(false);
  std::string message;
  const bool written = WriteEventTables(data_folder_, rows, &message);
  OpenTables();
  if (!written) {
    view_.SetStatusText(Ansi("Import zrušen.."));
    view_.MessageBox(message, "", kMbOk | kMbIconError);
    return;
  }
  std::string status = Ansi("Import ukoncen..");
  if (!import_cuts_.empty()) {
    status += Ansi("  (zkrácené hodnoty: ") + std::to_string(import_cuts_.size()) + ")";
  }
  view_.SetStatusText(status);
  fotky_->SetFilterToCB([] { return true; });
  fotky_->MoveFirst();
  import_done_ = true;
}

}  // namespace app
