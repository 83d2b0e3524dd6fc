// The engine session: the one place that knows the order in which the
// units start and stop.
#include "index/session.h"

#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/index_engine.h"
#include "memo/memo.h"
#include "parser/parser.h"

namespace tz {

EngineSession::EngineSession(std::function<void()> dataset_startup) {
  engine::EngineStartup();
  if (dataset_startup) dataset_startup();
  parser::ParserInit();
  index::IndexInit();
  memo::MemoInit();
}

EngineSession::~EngineSession() { Shutdown(); }

std::string EngineSession::Shutdown() {
  if (!open_) return {};
  open_ = false;
  std::string failure;
  try {
    index::IndexShutdown();
  } catch (const EDerodError& e) {
    failure = e.what();
  }
  engine::EngineShutdown();
  memo::MemoShutdown();
  parser::ParserShutdown();
  return failure;
}

}  // namespace tz
