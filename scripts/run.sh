#!/usr/bin/env bash
# The run command: installs what is missing, builds the project, builds the
# demo tables and shows them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal -j2 --target dbftool
bash scripts/demo.sh build/normal
for t in zav fotky; do
  echo "== demo/out/$t.dbf"
  LC_ALL=cs_CZ.UTF-8 build/normal/bin/dbftool info "demo/out/$t.dbf"
  LC_ALL=cs_CZ.UTF-8 build/normal/bin/dbftool dump "demo/out/$t.dbf"
done
echo "== crews in start-number order (index zav.MDX, tag C)"
LC_ALL=cs_CZ.UTF-8 build/normal/bin/dbftool walk demo/out/zav.dbf C | tr "\n" " "; echo
echo "== the crew with start number 12"
LC_ALL=cs_CZ.UTF-8 build/normal/bin/dbftool find demo/out/zav.dbf C 12 --exact
