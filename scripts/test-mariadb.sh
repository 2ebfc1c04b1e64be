#!/usr/bin/env bash
# Runs a command with a private MariaDB server beside it: a fresh temporary
# folder, a Unix socket, no network, no configuration files of the machine.
# ZERIMO_TEST_MYSQL holds the socket path for the command. The server is
# stopped and the folder removed however the command ends.
#   scripts/test-mariadb.sh COMMAND [ARGS...]
set -euo pipefail

find_tool() {
  for name in "$@"; do
    for dir in /usr/sbin /usr/bin /usr/local/sbin /usr/local/bin; do
      if [[ -x "$dir/$name" ]]; then echo "$dir/$name"; return 0; fi
    done
  done
  return 1
}

SERVER=$(find_tool mariadbd mysqld) || { echo "mariadbd not found (package mariadb-server)" >&2; exit 1; }
INSTALL_DB=$(find_tool mariadb-install-db mysql_install_db) || { echo "mariadb-install-db not found" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zerimo-mariadb.XXXXXX")
SOCKET="$WORK/mysqld.sock"
SERVER_PID=""

cleanup() {
  if [[ -n "$SERVER_PID" ]] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill "$SERVER_PID" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$SERVER_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

USER_NAME=$(id -un)
"$INSTALL_DB" --no-defaults --datadir="$WORK/data" --user="$USER_NAME" \
  --auth-root-authentication-method=normal --skip-test-db >"$WORK/install.log" 2>&1 \
  || { cat "$WORK/install.log" >&2; exit 1; }

"$SERVER" --no-defaults --datadir="$WORK/data" --socket="$SOCKET" --skip-networking \
  --pid-file="$WORK/mysqld.pid" --log-error="$WORK/error.log" --user="$USER_NAME" \
  --innodb-buffer-pool-size=64M --innodb-log-file-size=16M --character-set-server=utf8mb4 \
  --innodb-flush-log-at-trx-commit=2 --max-connections=200 --open-files-limit=4096 >>"$WORK/error.log" 2>&1 &
SERVER_PID=$!

for _ in $(seq 1 300); do
  [[ -S "$SOCKET" ]] && break
  if ! kill -0 "$SERVER_PID" 2>/dev/null; then
    echo "MariaDB did not start:" >&2; cat "$WORK/error.log" >&2; exit 1
  fi
  sleep 0.1
done
[[ -S "$SOCKET" ]] || { echo "MariaDB socket did not appear" >&2; cat "$WORK/error.log" >&2; exit 1; }

export ZERIMO_TEST_MYSQL="$SOCKET"
set +e
"$@"
STATUS=$?
set -e
exit $STATUS
