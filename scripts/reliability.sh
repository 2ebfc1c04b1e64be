#!/usr/bin/env bash
# The reliability stage: runs its parts and checks each one's line
#   RELIABILITY <name> [steps=K] runs=N lost=0 dup=0 partial=0 [own counters] seed=S
# A part fails the stage when it exits non-zero, prints no line, runs fewer
# times than its minimum, or reports any counter but steps, runs, seed and
# cut_after above 0 (steps tells how many kinds of fault point the runs
# covered; cut_after how many power cuts came after their operation had
# ended, which runs does not count). The venue part counts orders instead of
# runs, and the kills it made:
#   RELIABILITY venue_3ws orders=N kills=K lost=0 dup=0 partial=0 ... seed=S
#   scripts/reliability.sh BUILD_DIR [part ...]
# ZERIMO_SEED=<seed> replays a part's failed run.
set -uo pipefail
BUILD=${1:?build folder}
shift
# name and minimum runs, in the order their lines are printed
PARTS=(crash:900 power_cut:200 hostile_backoffice:600 device_faults:400 damaged_files:500 payment_kill:100 venue_3ws:600)
WANTED=("$@")
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/zerimo-reliability.XXXXXX")
status=0
lines=()
# The parts run side by side (much of their time is spent waiting on the
# processes they kill or the answers they slow down); their lines are read
# in the fixed order afterwards.
declare -A PIDS
for part in "${PARTS[@]}"; do
  name=${part%%:*}
  if (( ${#WANTED[@]} )) && [[ ! " ${WANTED[*]} " == *" $name "* ]]; then continue; fi
  exe="$BUILD/tests/reliability/reliability_$name"
  if [[ ! -x "$exe" ]]; then
    echo "reliability: part $name is not built ($exe)" >&2
    status=1
    continue
  fi
  echo "reliability: $name started"
  "$exe" >"$LOGS/$name.log" 2>&1 &
  PIDS[$name]=$!
done
for part in "${PARTS[@]}"; do
  name=${part%%:*}
  minimum=${part##*:}
  [[ -n "${PIDS[$name]:-}" ]] || continue
  wait "${PIDS[$name]}"
  code=$?
  line=$(grep -m1 "^RELIABILITY $name " "$LOGS/$name.log")
  if [[ $code -ne 0 || -z "$line" ]]; then
    echo "reliability: $name failed (exit $code); its output:" >&2
    tail -n 200 "$LOGS/$name.log" >&2
    status=1
  fi
  [[ -n "$line" ]] || continue
  lines+=("$line")
  for pair in ${line#RELIABILITY $name }; do
    key=${pair%%=*}
    value=${pair#*=}
    case $key in
      seed|steps|cut_after|kills) ;;
      runs|orders) (( value >= minimum )) || { echo "reliability: $name ran $value times, fewer than $minimum" >&2; status=1; } ;;
      *) [[ $value == 0 ]] || { echo "reliability: $name counts $key=$value" >&2; status=1; } ;;
    esac
  done
done
printf '%s\n' "${lines[@]}"
rm -rf "$LOGS"
exit $status
