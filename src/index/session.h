// EngineSession, one engine session: starts the engine's units in their documented order
// and shuts them down in reverse. Programs, benchmarks, fuzz targets and test
// fixtures hold one of these instead of repeating the sequence.
//
// Start-up: the work-area engine (error state, date settings, code pages,
// work areas, hook tables), the dataset start-up when one is given, the
// parser, the index engine, the memo unit. Shut-down: the index engine
// (closes every work area's indexes), the work areas, the memo unit, the
// parser; then every setting goes back to its start value (below).
//
// The process-wide state, its owner, and what resets it at start-up / at
// shut-down. The engine is single-threaded, one session at a time; between
// two sessions the process holds what a start-up gives (before the dataset
// start-up), so two sessions one after the other start equal.
//
//   error code, message, handling on, raising, halted   common/error_state.cpp
//       InitErrorState / InitErrorState
//   the halt's shut-down procedure                      common/error_state.cpp
//       EngineStartup registers EngineShutdown / cleared
//   date style, four-digit year, number separators,     support/date_style.cpp
//   century window
//       InitDateSettings / InitDateSettings
//   code-page pair and its tables (OEM, ANSI, case)     platform/codepage.cpp
//       from the user's locale / back to the user's locale's pair
//   short date format (the date styles overwrite it)    platform/locale.cpp
//       untouched / put back as it was before the start-up
//   work-area table, current area, open modes, ANSI     engine/work_areas.cpp
//   tables, header correction, pending translation
//       EngineStartup (drops areas left open) / areas closed, ResetEngineSettings
//   index and memo hook tables                          engine/work_areas.cpp
//       filled by IndexInit, MemoInit / emptied by IndexShutdown, MemoShutdown
//   the search of Locate and Continue                   engine/locate.cpp
//       ResetLocate / ResetEngineSettings
//   deleted switch, filter, locks                       each open table
//       go with their tables
//   record conversion tables, expression case tables    engine/dbf_file.cpp,
//                                                       parser/functions.cpp
//       caches that follow the code-page pair; nothing to reset
//   EXACT, found, working and key slots, insert mode    index/index_state.h
//       IndexInit / ResetIndexSettings
//   progress callback; pause between lock attempts      index_state.h, semaphore.cpp
//       -- / ResetIndexSettings
//   path stack, open read runs, the build in progress   index_state.h, semaphore.cpp,
//                                                       build.cpp
//       follow the open index blocks and the build: empty once all is closed
//   file serial counter                                 index/index_state.h
//       never reset: it tells every file opened in the process from every other
//   live compiled expressions                           parser/parser.cpp
//       -- / ParserShutdown frees them
//   current order key, memo width                       parser/parser.cpp
//       ParserInit / ResetParserSettings
//   memo line list, memo being edited, narrow width     memo/memo_lines.cpp
//       MemoInit (narrow width only) / ResetLineList
//   the dataset layer holds no state of its own; DatasetStartup only sets the
//   date settings above.
//
// The program's own, never touched by a session: the current Env
// (plat::SetEnv, ScopedEnv), the UI hooks (plat::SetUi), the user's locale
// (plat::SetUserLocale), the clock and tick providers. The program installs
// them for its lifetime, before or around sessions; a session neither
// replaces nor resets them.
#pragma once

#include <functional>
#include <string>

#include "platform/locale.h"

namespace tz {

class EngineSession {
 public:
  explicit EngineSession(std::function<void()> dataset_startup = {});
  ~EngineSession();  // Shutdown(), its failure swallowed
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // Shuts the session down now and puts every setting back to its start
  // value. Answers the text of an engine failure met while closing the
  // indexes (empty when none); the rest of the shut-down runs all the same.
  // A second call does nothing.
  std::string Shutdown();

 private:
  bool open_ = true;
  plat::ShortDateSetting short_date_;  // as it was before the start-up
};

}  // namespace tz
