#!/usr/bin/env bash
# Builds the demo event of a fictional rally in demo/out, the way an event
# photographer makes the disc: demogen writes the photographer's folders
# (demo/source: one folder per event, "RZ1" with place folders; tagged JPEG
# pictures with start numbers as keywords and the place as sub-location,
# some with embedded thumbnails) from demo/fotky.csv, then
# `fotocd prepare` turns them and the crews of demo/zav.csv into the disc:
# the tables, every picture and its 120x90 thumbnail. A repeated run redoes
# only what changed. Photo f0007 then loses its thumbnail, so the window
# shows its web fallback, and the racer index zav.MDX is left for the
# program to build on its first start, behind the progress window.
# Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
"$build/bin/demogen" --photos demo/fotky.csv --out demo/source
# The event's tables are Czech: OEM code page 852, ANSI 1250, whatever the
# locale of the machine that builds them.
LC_ALL=C.UTF-8 "$build/bin/fotocd" prepare demo/source demo/out --racers demo/zav.csv
rm -f demo/out/RZ2/male/f0007.jpg demo/out/zav.MDX
