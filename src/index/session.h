// Classes: EngineSession.
// One engine session: starts the engine's units in their documented order
// and shuts them down in reverse. Programs, benchmarks, fuzz targets and test
// fixtures hold one of these instead of repeating the sequence.
//
// Start-up: the work-area engine (error state, date settings, code pages,
// work areas, hook tables), the dataset start-up when one is given, the
// parser, the index engine, the memo unit. Shut-down: the index engine
// (closes every work area's indexes), the work areas, the memo unit, the
// parser.
#pragma once

#include <functional>
#include <string>

namespace tz {

class EngineSession {
 public:
  explicit EngineSession(std::function<void()> dataset_startup = {});
  ~EngineSession();  // Shutdown(), its failure swallowed
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // Shuts the session down now. Answers the text of an engine failure met
  // while closing the indexes (empty when none); the rest of the shut-down
  // runs all the same. A second call does nothing.
  std::string Shutdown();

 private:
  bool open_ = true;
};

}  // namespace tz
