#!/usr/bin/env bash
# Entry point for developers and CI.
#   ./zerimo.sh build   install what is missing, configure and build (Debug)
#   ./zerimo.sh test    build, then run every test on SQLite and on a private MariaDB server
#   ./zerimo.sh reliability   build, then run the reliability stage (kills, power
#                       cuts, hostile answers, device faults, damaged files); fails on any fault
#   ./zerimo.sh bench   build the benchmarks (Release) and run them
#   ./zerimo.sh package build the Debian package (Release) into build-package/package and check it
#   ./zerimo.sh demo    build, start the development back office with the demo
#                       café and the program against it in a fresh data folder
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${ZERIMO_JOBS:-$(nproc)}

# configure_and_build DIR TYPE [TARGETS] [cmake options...]; no targets builds all.
configure_and_build() {
  local dir=$1 type=$2 targets=${3:-}
  shift 2
  (( $# )) && shift
  "$ROOT/scripts/install-deps.sh"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  # shellcheck disable=SC2086 # the targets are a list of words
  cmake --build "$dir" -j "$JOBS" ${targets:+--target $targets}
}

# The tests run on a build with AddressSanitizer and UndefinedBehaviorSanitizer:
# a memory error, a leak or undefined behaviour fails the test that meets it.
build_for_tests() {
  configure_and_build "$ROOT/build-asan" Debug "" -DZERIMO_SANITIZE=ON
  export QT_QPA_PLATFORM=offscreen
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
}

case "${1:-}" in
  build)
    configure_and_build "$ROOT/build" Debug
    ;;
  test)
    build_for_tests
    # Unit and end-to-end tests, then the reliability stage, on one private MariaDB server.
    "$ROOT/scripts/test-mariadb.sh" bash -c '
      ctest --test-dir "$1/build-asan" --output-on-failure --timeout 600 -j "$2"; status=$?
      "$1/scripts/reliability.sh" "$1/build-asan" || status=1
      exit $status' run-tests "$ROOT" "$JOBS"
    ;;
  reliability)
    # The reliability stage alone.
    build_for_tests
    "$ROOT/scripts/test-mariadb.sh" "$ROOT/scripts/reliability.sh" "$ROOT/build-asan"
    ;;
  bench)
    configure_and_build "$ROOT/build-release" Release
    export QT_QPA_PLATFORM=offscreen
    # A benchmark that fails, crashes or prints no figure is named at the end:
    # a missing figure must never pass for a good one.
    failed=()
    for b in "$ROOT"/build-release/bench/bench_*; do
      [[ -f "$b" && -x "$b" ]] || continue
      name=$(basename "$b")
      out=$(mktemp)
      rc=0
      "$ROOT/scripts/test-mariadb.sh" "$b" 2>&1 | tee "$out" || rc=$?
      if (( rc != 0 )); then
        failed+=("$name (exit $rc)")
      elif grep -q '^BENCH .* FAIL ' "$out"; then
        failed+=("$name (FAIL)")
      elif ! grep -q '^BENCH ' "$out"; then
        failed+=("$name (no figure)")
      fi
      rm -f "$out"
    done
    if (( ${#failed[@]} )); then
      echo "BENCH SUMMARY FAILED: ${failed[*]}"
      exit 1
    fi
    echo "BENCH SUMMARY all benchmarks printed their figures"
    ;;
  demo)
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != "offscreen" ]]; then
      echo "The demo shows the program's screens: run it in a desktop session (or under xvfb-run)." >&2
      exit 1
    fi
    # Only the program and the back office: the tests are not needed to show it.
    configure_and_build "$ROOT/build" Debug "zerimo zerimo-backoffice"
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/zerimo-demo.XXXXXX")
    BACKOFFICE_PID=""
    cleanup() {
      [[ -n "$BACKOFFICE_PID" ]] && kill "$BACKOFFICE_PID" 2>/dev/null && wait "$BACKOFFICE_PID" 2>/dev/null
      rm -rf "$WORK"
    }
    trap cleanup EXIT INT TERM
    "$ROOT/build/backoffice/zerimo-backoffice" --port 0 --data "$WORK/backoffice" --seed demo --ikkm-port 0 \
      >"$WORK/backoffice.port" 2>"$WORK/backoffice.log" &
    BACKOFFICE_PID=$!
    for _ in $(seq 1 100); do
      grep -q '^PORT ' "$WORK/backoffice.port" 2>/dev/null && break
      sleep 0.1
    done
    PORT=$(sed -n 's/^PORT //p' "$WORK/backoffice.port")
    [[ -n "$PORT" ]] || { echo "The development back office did not start:" >&2; cat "$WORK/backoffice.log" >&2; exit 1; }
    echo "Development back office: http://127.0.0.1:$PORT (demo logins and codes: backoffice/README.md)"
    for _ in $(seq 1 50); do
      grep -q '^IKKM_PORT ' "$WORK/backoffice.port" 2>/dev/null && break
      sleep 0.1
    done
    IKKM_PORT=$(sed -n 's/^IKKM_PORT //p' "$WORK/backoffice.port")
    [[ -n "$IKKM_PORT" ]] && echo "Emulated iKKM device: 127.0.0.1:$IKKM_PORT, web-api key 1001 (Настройки > Онлайн-касса)"
    ZERIMO=("$ROOT/build/app/zerimo" --data-dir "$WORK/data" --settings "$WORK/workstation.ini")
    "${ZERIMO[@]}" config set base_type sqlite
    "${ZERIMO[@]}" config set develop_url "http://127.0.0.1:$PORT"
    "${ZERIMO[@]}" config set login kassa1.democafe
    "${ZERIMO[@]}" config set saveLogin 1
    "${ZERIMO[@]}" config set windowed 1
    # The demo's fiscal register and customer display are emulated (tapes in the data folder).
    "${ZERIMO[@]}" config set device_backend emulator
    # No printer is needed for the demo: every document is written to a PDF
    # file of its own ("*" becomes its time, kind and number).
    "${ZERIMO[@]}" config set default_printer "$WORK/prints/pre-bill-*.pdf"
    "${ZERIMO[@]}" config set default_printer_final "$WORK/prints/receipt-*.pdf"
    "${ZERIMO[@]}" config set default_printer_sub "$WORK/prints/kitchen-*.pdf"
    mkdir -p "$WORK/prints"
    echo "Printed documents are written to $WORK/prints"
    printf 'demo\n' | "${ZERIMO[@]}" config set pass
    echo "First synchronisation..."
    "${ZERIMO[@]}" sync || echo "(the first synchronisation reported errors; the program syncs again in the background)"
    # The kitchen screen with status buttons and urgency colours, and the
    # order status board for customers on its port.
    "${ZERIMO[@]}" option set statusInCook 1
    "${ZERIMO[@]}" option set colorCheck 1
    "${ZERIMO[@]}" option set cookreadytoscreen 1
    "${ZERIMO[@]}" option set sockport "${ZERIMO_BOARD_PORT:-8080}"
    echo "Order status board: http://127.0.0.1:${ZERIMO_BOARD_PORT:-8080}/ (cook: code 4444)"
    "${ZERIMO[@]}"
    ;;
  package)
    # A build of its own without tests and benchmarks: the package holds only the program.
    configure_and_build "$ROOT/build-package" Release "" -DZERIMO_BUILD_TESTS=OFF -DZERIMO_BUILD_BENCH=OFF
    rm -f "$ROOT"/build-package/package/zerimo_*.deb
    (cd "$ROOT/build-package" && cpack -G DEB -B package >/dev/null)
    deb=$(ls "$ROOT"/build-package/package/zerimo_*.deb)
    "$ROOT/scripts/check-package.sh" "$deb"
    echo "Package: $deb (install with: sudo apt install $deb)"
    ;;
  *)
    echo "usage: $0 build|test|bench|package|demo" >&2
    exit 2
    ;;
esac
