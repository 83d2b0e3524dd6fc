#!/usr/bin/env bash
# The quick loop: one incremental build in the normal build folder (the
# same one the test command uses) and the tests whose names match the
# pattern, or all of them without one. Installs nothing: run
# scripts/test.sh once on a fresh machine first.
#   scripts/dev.sh                 build, run every test
#   scripts/dev.sh 'Locate|Zap'    build, run the tests matching a ctest -R pattern
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build/normal
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
cmake --build "$dir" -j2
if [ $# -gt 0 ]; then
  ctest --test-dir "$dir" --output-on-failure -j2 -R "$1"
else
  ctest --test-dir "$dir" --output-on-failure -j2
fi
