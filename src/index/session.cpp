// The engine session: the one place that knows the order in which the
// units start and stop, and that puts the process-wide settings back at the
// end of a session.
#include "index/session.h"

#include "common/error_state.h"
#include "engine/work_areas.h"
#include "index/index_engine.h"
#include "memo/memo.h"
#include "parser/parser.h"
#include "platform/codepage.h"
#include "support/date_style.h"

namespace tz {

EngineSession::EngineSession(std::function<void()> dataset_startup)
    : short_date_(plat::CurrentShortDateSetting()) {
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

  // The settings, in the reverse order of their start-up.
  memo::ResetLineList();
  index::ResetIndexSettings();
  parser::ResetParserSettings();
  engine::ResetEngineSettings();
  plat::RestoreShortDateSetting(short_date_);
  const plat::UserLocale& locale = plat::GetUserLocale();
  const plat::CodePagePair start = plat::CodePagesFor(locale.language, locale.territory);
  const plat::CodePagePair now = plat::CurrentCodePages();
  if (now.oem != start.oem || now.ansi != start.ansi) plat::InitCodePages(start);
  InitDateSettings();
  InitErrorState();
  SetShutdownProc(nullptr);
  return failure;
}

}  // namespace tz
