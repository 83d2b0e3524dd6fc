#!/usr/bin/env bash
# Builds the demo event of a fictional rally in demo/out, laid out as on
# the event's data disc: the tables fotky.dbf (photos) and zav.dbf (crews)
# from demo/*.csv with dbftool, in the OEM code page, with the fields the
# main window expects; and for every photo a full-size picture
# <event>/<picname>.jpg and a 120x90 thumbnail <event>/male/<picname>.jpg,
# drawn by demogen. One photo (f0007) has no thumbnail, so the window shows
# its web fallback. The racer table's index zav.MDX is left out: the
# program builds it on its first start, behind the progress window.
# Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
# The event's tables are Czech: OEM code page 852, ANSI 1250, whatever the
# locale of the machine that builds them.
tool() { LC_ALL=cs_CZ.UTF-8 "$build/bin/dbftool" "$@"; }
out=demo/out
mkdir -p "$out"
rm -f "$out/zav.dbf" "$out/fotky.dbf" "$out/zav.mdx" "$out/ZAV.MDX"
find "$out" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} +

tool create "$out/zav.dbf" "c,C,5,0" "prijm,C,15,0" "jmeno,C,15,0" "prezd,C,15,0" \
  "mesto,C,20,0" "trid,C,8,0" "typvozu,C,34,0"
# The table's header names its production index (one tag "C" over the start
# number), but the index file itself is left for the program to build: the
# window opens its tables read-only and builds only the missing file.
tool index "$out/zav.dbf" --tag C --key c >/dev/null
rm -f "$out/zav.MDX"

tool create "$out/fotky.dbf" "picname,C,10,0" "action,C,12,0" "place,C,18,0" "nums,C,35,0"
# The rows come from the program's own import (fields quoted with
# apostrophes), which reads zav.csv and fotky.csv from its working folder;
# it keeps zav.MDX up to date, and the file is left out again as above.
fotocd_bin="$(cd "$build" && pwd)/bin/fotocd"
(cd demo && LC_ALL=cs_CZ.UTF-8 "$fotocd_bin" import --data out >/dev/null)
rm -f "$out/zav.MDX"

tool dump "$out/fotky.dbf" --format json | "$build/bin/demogen" --out "$out" --no-thumb f0007
