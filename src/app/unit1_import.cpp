// The import of zav.csv and fotky.csv into the two tables. Both files are
// read and checked whole first; only then are the tables emptied and
// refilled, so a file that cannot be imported leaves both tables and the
// index as they were.
#include "app/csvimport.h"
#include "app/uitext.h"
#include "app/unit1.h"
#include "dataset/utzfds.h"

namespace app {
namespace {

constexpr const char* kZavFields[] = {"C", "PRIJM", "JMENO", "PREZD", "MESTO", "TRID", "TYPVOZU"};
constexpr const char* kFotkyFields[] = {"PICNAME", "ACTION", "PLACE", "NUMS"};

}  // namespace

bool Form1Logic::ReadImportFiles(std::vector<CsvLine>* zav, std::vector<CsvLine>* fotky) {
  std::string message;
  if (ReadCsvFile("zav.csv", std::size(kZavFields), zav, &message) &&
      ReadCsvFile("fotky.csv", std::size(kFotkyFields), fotky, &message)) {
    return true;
  }
  view_.SetStatusText(Ansi("Import zrušen.."));
  view_.MessageBox(message, "", kMbOk | kMbIconError);
  return false;
}

void Form1Logic::ImportRow(const std::vector<std::string>& fields, int line, int target) {
  if (line == 0) return;
  tz::TTzDbf& table = target == 1 ? *zav_ : *fotky_;
  table.Last();
  table.Insert();
  table.Edit();
  if (target == 1) {
    for (size_t i = 0; i < std::size(kZavFields); ++i) table.FieldByName(kZavFields[i])->SetAsString(fields[i]);
  } else {
    for (size_t i = 0; i < std::size(kFotkyFields); ++i) {
      table.FieldByName(kFotkyFields[i])->SetAsString(fields[i]);
    }
  }
  table.Post();
}

void Form1Logic::ImportRows(const std::vector<CsvLine>& rows, int target) {
  for (const CsvLine& row : rows) ImportRow(row.fields, row.line, target);
}

void Form1Logic::import1Click() {
  import_done_ = false;
  view_.SetStatusText(Ansi("Import zahajen.."));
  view_.ProcessMessages();
  std::vector<CsvLine> zav_rows, fotky_rows;
  if (!ReadImportFiles(&zav_rows, &fotky_rows)) return;
  zav_->Zap();
  ImportRows(zav_rows, 1);
  fotky_->Zap();
  ImportRows(fotky_rows, 2);
  view_.SetStatusText(Ansi("Import ukoncen.."));
  fotky_->SetFilterToCB([] { return true; });
  fotky_->MoveFirst();
  import_done_ = true;
}

}  // namespace app
