#!/usr/bin/env bash
# Checks a built Debian package of the program: its control fields and file
# list, then, unpacked into a temporary root, the program answers --version
# and --help and checks a fresh local database from there.
#   scripts/check-package.sh PACKAGE.deb
set -euo pipefail
DEB=${1:?usage: check-package.sh PACKAGE.deb}
fail() { echo "package check: $*" >&2; exit 1; }

info=$(dpkg-deb -I "$DEB")
for field in "Package: zerimo" "Version: " "Architecture: " "Depends: " "libqt6sql6-sqlite"; do
  grep -q "$field" <<<"$info" || fail "the control fields lack \"$field\""
done
# The libraries came from dpkg-shlibdeps, not from a list typed by hand.
grep -q "Depends:.*libqt6widgets6" <<<"$info" || fail "no Qt widgets library among the dependencies"
grep -q "/etc/zerimo/installation.ini" < <(dpkg-deb --ctrl-tarfile "$DEB" | tar -xO ./conffiles) \
  || fail "installation.ini is no conffile"

files=$(dpkg-deb -c "$DEB" | awk '{print $6}')
for f in ./usr/bin/zerimo ./usr/bin/zerimo-backoffice ./etc/zerimo/installation.ini \
         ./usr/share/zerimo/reports/ ./usr/share/applications/zerimo.desktop \
         ./usr/share/icons/hicolor/scalable/apps/zerimo.svg ./usr/lib/systemd/user/zerimo-kiosk.service \
         ./usr/share/man/man1/zerimo.1.gz; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done

ROOT=$(mktemp -d "${TMPDIR:-/tmp}/zerimo-package.XXXXXX")
trap 'rm -rf "$ROOT"' EXIT
dpkg-deb -x "$DEB" "$ROOT"
ZERIMO="$ROOT/usr/bin/zerimo"
"$ZERIMO" --version | grep -q "^zerimo Версия от " || fail "--version does not print the version caption"
help=$("$ZERIMO" --help)
for command in db-check sync "config get" "config set" "option get" "option set" --data-dir --settings --version; do
  grep -qF -- "$command" <<<"$help" || fail "--help does not list $command"
done
# From the unpacked root the program finds its installation file under etc/.
mkdir -p "$ROOT/data"
"$ZERIMO" --data-dir "$ROOT/data" --settings "$ROOT/data/workstation.ini" config set base_type sqlite
"$ZERIMO" --data-dir "$ROOT/data" --settings "$ROOT/data/workstation.ini" db-check \
  || fail "db-check on a fresh data folder failed"
echo "package check: $(basename "$DEB") passed"
