#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times picdem-log on a week of records at one a second, the size of log that
# a chart must still render from in a few seconds.
# Usage: bench/plot-week.sh [BUILD_DIR]   (BUILD_DIR defaults to build)
set -euo pipefail
build=$(readlink -f "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=Europe/Berlin
TIMEFORMAT='%R s'

"$build/logtool/make-sample-log" 7 1 >"$work/week.log"
printf 'log: %s records, %s bytes\n' "$(grep -c '^[0-9]' "$work/week.log")" \
    "$(stat -c %s "$work/week.log")"
printf 'csv: '
{ time "$build/logtool/picdem-log" csv "$work/week.log" >"$work/week.csv"; } 2>&1
printf 'png: '
{ time "$build/logtool/picdem-log" plot "$work/week.log" -o "$work/week.png"; } 2>&1
printf 'svg: '
{ time "$build/logtool/picdem-log" plot "$work/week.log" -o "$work/week.svg"; } 2>&1
printf 'chart sizes: png %s bytes, svg %s bytes\n' "$(stat -c %s "$work/week.png")" \
    "$(stat -c %s "$work/week.svg")"
