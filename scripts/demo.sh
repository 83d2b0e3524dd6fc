#!/usr/bin/env bash
# Builds the demo tables of a fictional event from demo/*.csv with dbftool:
# demo/out/zav.dbf (crews, with its index zav.MDX) and demo/out/fotky.dbf
# (photos), in the OEM code page, with the fields the main window expects.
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

tool create "$out/zav.dbf" "c,C,5,0" "prijm,C,15,0" "jmeno,C,15,0" "prezd,C,15,0" \
  "mesto,C,20,0" "trid,C,8,0" "typvozu,C,34,0"
tool append "$out/zav.dbf" --csv demo/zav.csv
# The racer table's production index: one tag "C" over the start number.
tool index "$out/zav.dbf" --tag C --key c

tool create "$out/fotky.dbf" "picname,C,10,0" "action,C,12,0" "place,C,18,0" "nums,C,35,0"
tool append "$out/fotky.dbf" --csv demo/fotky.csv
