#!/usr/bin/env bash
# Takes the README's screenshots (login pad, sales screen, hall map at
# 1024x768) from the layout check's run, so that they show the screens as
# they are built today. Run after the tests are built (./zerimo.sh test or
# a build of layout_tests in build-asan/).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build-asan}"
TEST="$BUILD/tests/layout/layout_tests"
[[ -x "$TEST" ]] || { echo "no $TEST: build the target layout_tests first" >&2; exit 1; }
SHOTS=$(mktemp -d "${TMPDIR:-/tmp}/zerimo-shots.XXXXXX")
trap 'rm -rf "$SHOTS"' EXIT
QT_QPA_PLATFORM=offscreen ZERIMO_SCREENSHOTS="$SHOTS" ZERIMO_SKIP_MARIADB=1 \
  "$TEST" --screen=1024x768 --gtest_filter='Engines/LayoutCheck.*/SQLite' >/dev/null
OUT="$ROOT/docs/screenshots"
mkdir -p "$OUT"
cp "$SHOTS/layout_login_pad_1024x768_TFM_MAIN.png" "$OUT/login-pad.png"
cp "$SHOTS/layout_sales_screen_1024x768_TFM_SALES.png" "$OUT/sales-screen.png"
cp "$SHOTS/layout_hall_map_1024x768_TFM_OBJECT_DESIGN.png" "$OUT/hall-map.png"
echo "screenshots written to $OUT"
