#!/usr/bin/env bash
# Each library compiles with the include path of its own layer and those
# below it. For every layer: its own header compiles with its view, and a
# header of the layer above it does not.
set -u
cxx=$1 layers=$2
check() {  # view, header, expect (ok|fail)
  if echo "#include \"$2\"" | "$cxx" -std=c++20 -fsyntax-only -I"$layers/$1" -x c++ - 2>/dev/null; then
    got=ok
  else
    got=fail
  fi
  if [ "$got" != "$3" ]; then
    echo "$1 including $2: expected $3, got $got"
    status=1
  fi
}
status=0
check tz_platform platform/env.h ok
check tz_platform common/error_state.h fail
check tz_common common/error_state.h ok
check tz_common support/helpers.h fail
check tz_support support/helpers.h ok
check tz_support engine/work_areas.h fail
check tz_engine engine/work_areas.h ok
check tz_engine memo/memo.h fail
check tz_engine parser/parser.h fail
check tz_memo memo/memo.h ok
check tz_memo parser/parser.h fail
check tz_parser parser/parser.h ok
check tz_parser index/index_engine.h fail
check tz_index index/index_engine.h ok
check tz_index dataset/table_component.h fail
check tz_dataset dataset/table_component.h ok
check tz_dataset app/view.h fail
[ $status -eq 0 ] && echo "layers ok"
exit $status
