#!/usr/bin/env bash
# Entry point for developers and CI.
#   ./zerimo.sh build   install what is missing, configure and build (Debug)
#   ./zerimo.sh test    build, then run every test on SQLite and on a private MariaDB server
#   ./zerimo.sh bench   build the benchmarks (Release) and run them
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${ZERIMO_JOBS:-$(nproc)}

configure_and_build() {
  local dir=$1 type=$2
  "$ROOT/scripts/install-deps.sh"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

case "${1:-}" in
  build)
    configure_and_build "$ROOT/build" Debug
    ;;
  test)
    configure_and_build "$ROOT/build" Debug
    export QT_QPA_PLATFORM=offscreen
    "$ROOT/scripts/test-mariadb.sh" \
      ctest --test-dir "$ROOT/build" --output-on-failure --timeout 600 -j "$JOBS"
    ;;
  bench)
    configure_and_build "$ROOT/build-release" Release
    export QT_QPA_PLATFORM=offscreen
    status=0
    for b in "$ROOT"/build-release/bench/bench_*; do
      [[ -x "$b" ]] || continue
      "$ROOT/scripts/test-mariadb.sh" "$b" || status=1
    done
    exit $status
    ;;
  *)
    echo "usage: $0 build|test|bench" >&2
    exit 2
    ;;
esac
