#!/usr/bin/env bash
# The run command: installs what is missing, builds the program, builds the
# demo event and opens the window on it. Without a display (neither DISPLAY
# nor WAYLAND_DISPLAY) the window is drawn off-screen instead: a demo search
# runs and the window with its result page is saved to demo/out/window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTZ_APP=ON >/dev/null
cmake --build build/normal -j2 --target fotocd dbftool demogen
bash scripts/demo.sh build/normal

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "opening the window on demo/out"
  exec build/normal/bin/fotocd --data demo/out
fi
echo "no display: drawing the window off-screen with a search of the place \"Kamenný most\""
build/normal/bin/fotocd --data demo/out --screenshot demo/out/window.png --place "Kamenný most"
echo "the window with its result page is in demo/out/window.png"
