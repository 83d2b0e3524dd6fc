// The replacement of an event's tables. The new files are made in the
// hidden folder ".fotocd-new" of the data folder under their final names
// (so the index file names its own table), flushed, and marked whole by the
// file "complete" there. From that mark on the replacement only goes
// forward: the old index is moved aside into the hidden folder (the old
// tables then have no index rather than a wrong one), the two tables are
// renamed into place, then the new index, and the hidden folder goes.
// Before the mark nothing outside the hidden folder has changed. The next
// open (FinishTableReplacement) goes forward from a mark and removes a
// hidden folder without one.
#include "app/event_tables.h"

#include <cstdlib>
#include <exception>

#include "app/ansi_texts.h"
#include "common/error_state.h"
#include "dataset/table_component.h"
#include "platform/env.h"

namespace app {
namespace {

constexpr const char* kNewFolder = ".fotocd-new";
constexpr const char* kComplete = "complete";
constexpr const char* kOldIndex = "old.MDX";
constexpr const char* kTables[] = {"zav.dbf", "fotky.dbf"};
constexpr const char* kIndex = "zav.MDX";

std::string NewFolder(const std::string& folder) { return folder + kNewFolder + "/"; }

bool Exists(const std::string& path) { return plat::CurrentEnv().Exists(path); }

// Makes a finished file durable.
uint16_t SyncFile(const std::string& path) {
  std::unique_ptr<plat::File> file;
  if (uint16_t rc = plat::CurrentEnv().Open(path, plat::kModeReadCompat, &file)) return rc;
  return file->Flush();
}

std::string Failure(const std::string& what, const std::string& path, uint16_t code) {
  return Ansi(what) + path + " (" + tz::ErrorText(code) + ")";
}

// Removes the hidden folder and whatever is in it.
void RemoveNewFolder(const std::string& folder) {
  plat::Env& env = plat::CurrentEnv();
  const std::string dir = NewFolder(folder);
  std::vector<std::string> names;
  if (env.ListNames(dir, &names) != 0) return;
  for (const std::string& name : names) env.Erase(dir + name);
  env.RemoveFolder(folder + kNewFolder);
}

// The steps after the mark; each is done when its source is still there,
// so a run interrupted at any step is finished by running it again.
// Answers 0 or the code of the step that failed (*path names its file).
uint16_t SwapIntoPlace(const std::string& folder, std::string* path, bool* tables_moved) {
  plat::Env& env = plat::CurrentEnv();
  const std::string dir = NewFolder(folder);
  *tables_moved = false;
  if (Exists(dir + kIndex) && Exists(folder + kIndex)) {
    *path = folder + kIndex;
    if (uint16_t rc = env.Replace(folder + kIndex, dir + kOldIndex)) return rc;
  }
  for (const char* table : kTables) {
    if (!Exists(dir + table)) continue;
    *path = folder + table;
    if (uint16_t rc = env.Replace(dir + table, folder + table)) return rc;
    *tables_moved = true;
  }
  if (Exists(dir + kIndex)) {
    *path = folder + kIndex;
    if (uint16_t rc = env.Replace(dir + kIndex, folder + kIndex)) return rc;
  }
  *tables_moved = true;
  RemoveNewFolder(folder);
  return 0;
}

void Fill(tz::dataset::TTzDbf& table, const std::vector<std::vector<std::string>>& rows,
          const std::vector<std::string>& fields) {
  for (const auto& row : rows) {
    table.Last();
    table.Insert();
    table.Edit();
    for (size_t i = 0; i < fields.size() && i < row.size(); ++i) {
      table.FieldByName(fields[i])->SetAsString(row[i]);
    }
    table.Post();
  }
}

}  // namespace

const std::vector<std::string>& PhotoTableFields() {
  static const std::vector<std::string> fields = {"picname, C, 10, 0", "action, C, 12, 0",
                                                  "place, C, 18, 0", "nums, C, 35, 0"};
  return fields;
}

const std::vector<std::string>& RacerTableFields() {
  static const std::vector<std::string> fields = {"c, C, 5, 0",       "prijm, C, 15, 0", "jmeno, C, 15, 0",
                                                  "prezd, C, 15, 0",  "mesto, C, 20, 0", "trid, C, 8, 0",
                                                  "typvozu, C, 34, 0"};
  return fields;
}

void ConfigureEventTable(tz::dataset::TTzDbf& table, bool racers, const std::string& file,
                         bool writable) {
  table.SetName(racers ? "TzDb_Zav" : "TzDb_Fotky");
  table.SetDbfFileName(file);
  table.SetDbfFields(racers ? RacerTableFields() : PhotoTableFields());
  table.SetIndexList(racers ? std::vector<std::string>{"C,F,F,c", ""} : std::vector<std::string>{});
  table.SetHideDeletedRecs(false);
  table.SetTableLanguage(tz::dataset::tlOem);
  table.SetReadOnly(!writable);
  table.SetCreateIndex(tz::dataset::ciNotFound);
  table.SetExclusive(true);
}

uint64_t EventTablesSize(const EventRows& rows) {
  auto table = [](const std::vector<std::string>& fields, size_t count) {
    uint64_t record = 1;  // the deletion flag
    for (const std::string& f : fields) {
      // "name, C, width, 0"
      const size_t type = f.find(',');
      record += std::strtoul(f.c_str() + f.find(',', type + 1) + 1, nullptr, 10);
    }
    return 32 + 32 * fields.size() + 1 + record * count + 1;
  };
  // The index: a header, the tag's blocks and about 24 keys of a page.
  const uint64_t index = 4096 + (rows.racers.size() / 24 + 2) * 512;
  return table(RacerTableFields(), rows.racers.size()) + table(PhotoTableFields(), rows.photos.size()) +
         index;
}

void FinishTableReplacement(const std::string& folder) {
  const std::string dir = NewFolder(folder);
  if (!Exists(folder + kNewFolder)) return;
  if (Exists(dir + kComplete)) {
    std::string path;
    bool moved = false;
    SwapIntoPlace(folder, &path, &moved);
  } else {
    RemoveNewFolder(folder);
  }
}

bool WriteEventTables(const std::string& folder, const EventRows& rows, std::string* message) {
  plat::Env& env = plat::CurrentEnv();
  FinishTableReplacement(folder);
  const std::string dir = NewFolder(folder);

  const uint64_t needed = EventTablesSize(rows);
  uint64_t free_bytes = 0;
  if (env.DiskFree(folder.empty() ? "." : folder, &free_bytes) == 0 && free_bytes < needed) {
    *message = Ansi("Na disku není dost místa: import potřebuje ") + std::to_string((needed + 1023) / 1024) +
               Ansi(" kB, volných je ") + std::to_string(free_bytes / 1024) + " kB.";
    return false;
  }
  if (uint16_t rc = env.CreateFolder(folder + kNewFolder)) {
    *message = Failure("Nelze vytvořit složku ", folder + kNewFolder, rc);
    return false;
  }

  // Everything up to the mark changes only the hidden folder.
  try {
    tz::RaisingErrors raising;
    static const std::vector<std::string> racer_names = {"C", "PRIJM", "JMENO", "PREZD",
                                                        "MESTO", "TRID", "TYPVOZU"};
    static const std::vector<std::string> photo_names = {"PICNAME", "ACTION", "PLACE", "NUMS"};
    {
      tz::dataset::TTzDbf racers;
      ConfigureEventTable(racers, true, dir + kTables[0], true);
      racers.SetActive(true);
      Fill(racers, rows.racers, racer_names);
      racers.SetActive(false);
    }
    {
      tz::dataset::TTzDbf photos;
      ConfigureEventTable(photos, false, dir + kTables[1], true);
      photos.SetActive(true);
      Fill(photos, rows.photos, photo_names);
      photos.SetActive(false);
    }
    for (const char* name : {kTables[0], kTables[1], kIndex}) {
      if (uint16_t rc = SyncFile(dir + name)) {
        *message = Failure("Nelze zapsat soubor ", dir + name, rc);
        RemoveNewFolder(folder);
        return false;
      }
    }
    std::unique_ptr<plat::File> mark;
    uint16_t rc = env.Create(dir + kComplete, plat::kModeReadWriteDenyAll, &mark);
    if (rc == 0) rc = mark->Write("1", 1);
    if (rc == 0) rc = mark->Flush();
    mark.reset();
    if (rc != 0) {
      *message = Failure("Nelze zapsat soubor ", dir + kComplete, rc);
      RemoveNewFolder(folder);
      return false;
    }
  } catch (const std::exception& e) {
    *message = e.what();
    tz::SetErrorCode(tz::err::kNoError);
    RemoveNewFolder(folder);
    return false;
  }

  std::string path;
  bool tables_moved = false;
  if (uint16_t rc = SwapIntoPlace(folder, &path, &tables_moved)) {
    if (!tables_moved) {
      // Nothing of the old event is replaced yet: put its index back.
      if (Exists(dir + kOldIndex)) env.Replace(dir + kOldIndex, folder + kIndex);
      RemoveNewFolder(folder);
      *message = Failure("Nelze nahradit soubor ", path, rc);
    } else {
      *message = Failure("Nelze nahradit soubor ", path, rc) +
                 Ansi("; výměna tabulek se dokončí při příštím otevření.");
    }
    return false;
  }
  return true;
}

}  // namespace app
