#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every
# test three times, in a normal build, in an optimized (-O3) build and under
# AddressSanitizer and UndefinedBehaviorSanitizer. Fails when any run fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j2
  # Two tests at a time: each works in its own temporary folder, on its
  # own copies of the shared fixture files.
  ctest --test-dir "$dir" --output-on-failure -j2
}

echo "== normal build"
run build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== optimized build (Release, -O3)"
run build/release -DCMAKE_BUILD_TYPE=Release

echo "== sanitizer build (ASan + UBSan)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
CC=clang CXX=clang++ run build/asan -DCMAKE_BUILD_TYPE=Debug -DTZ_SANITIZE=ON

echo "== fuzz targets (libFuzzer, bounded runs)"
fuzz_seconds=${TZ_FUZZ_SECONDS:-30}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTZ_FUZZ=ON >/dev/null
targets=$(cd tests/fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//')
# shellcheck disable=SC2086
cmake --build build/fuzz -j2 --target $targets
for t in $targets; do
  corpus=$(mktemp -d)
  cp tests/fuzz/seeds/"$t"/* "$corpus"/ 2>/dev/null || true
  echo "-- $t: ${fuzz_seconds}s"
  (cd "$(mktemp -d)" && "$OLDPWD/build/fuzz/fuzz/$t" -max_total_time="$fuzz_seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=0 "$corpus" 2>"$OLDPWD/build/fuzz/$t.log") || {
    tail -50 "build/fuzz/$t.log"; echo "fuzz target $t found a problem"; exit 1; }
  rm -rf "$corpus"
done
echo "fuzz: no findings"
