// The engine session: the one place that knows the order in which the
// units start and stop.
#include "index/session.h"

#include "engine/dbf4.h"
#include "common/tzcommon.h"
#include "index/tzndx.h"
#include "memo/Memo.h"
#include "parser/TzParser.h"

namespace tz {

EngineSession::EngineSession(std::function<void()> dataset_startup) {
  EngineStartup();
  if (dataset_startup) dataset_startup();
  ParserInit();
  IndexInit();
  MemoInit();
}

EngineSession::~EngineSession() { Shutdown(); }

std::string EngineSession::Shutdown() {
  if (!open_) return {};
  open_ = false;
  std::string failure;
  try {
    IndexShutdown();
  } catch (const EDerodError& e) {
    failure = e.what();
  }
  EngineShutdown();
  MemoShutdown();
  ParserShutdown();
  return failure;
}

}  // namespace tz
