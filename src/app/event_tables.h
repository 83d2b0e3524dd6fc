// EventRows, WriteEventTables, FinishTableReplacement: a whole event's
// tables (fotky.dbf, zav.dbf and zav.MDX with its tag C on c) written into a
// data folder so that a reader, or a program killed at any moment, sees
// either the old event whole or the new one whole. The new files are
// written under temporary names beside the old ones, flushed, and then
// renamed into place in an order that never pairs a new racer table with
// an old index; the next open finishes or removes what an interrupted
// replacement left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tz::dataset {
class TTzDbf;
}

namespace app {

// The fields of the two tables ("name, C, width, 0") and the one way both
// table components are set up: file name, fields, the racer table's index
// (tag C on c), OEM texts on disc, exclusive; read-only unless writable.
const std::vector<std::string>& PhotoTableFields();
const std::vector<std::string>& RacerTableFields();
void ConfigureEventTable(tz::dataset::TTzDbf& table, bool racers, const std::string& file,
                         bool writable);

// The rows of both tables, ANSI texts, each row in the tables' field order:
// racers c, prijm, jmeno, prezd, mesto, trid, typvozu; photos picname,
// action, place, nums. Values must already fit their fields.
struct EventRows {
  std::vector<std::vector<std::string>> racers;
  std::vector<std::vector<std::string>> photos;
};

// Bytes the new files need on disc (tables and index), for the free-space
// check before anything is written.
uint64_t EventTablesSize(const EventRows& rows);

// Writes rows as the event of folder (ANSI, ending with "/"), replacing the
// tables there. On failure every old file is as it was, no temporary file
// is left, and *message (ANSI) says what failed.
bool WriteEventTables(const std::string& folder, const EventRows& rows, std::string* message);

// Completes or removes what an interrupted WriteEventTables left in folder,
// so that the tables there form an old or a new pair whole. Called before
// the tables of a data folder are opened; does nothing on a folder without
// leftovers (and writes nothing on a read-only one).
void FinishTableReplacement(const std::string& folder);

}  // namespace app
