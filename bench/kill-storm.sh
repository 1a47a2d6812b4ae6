#!/usr/bin/env bash
# A storm of kills against the real uvsim and real files.
#
#   bench/kill-storm.sh BUILD_DIR [KILLS]
#
# One station working directory in a new scratch folder (removed at the end;
# KILL_STORM_KEEP=1 keeps it and prints where). uvsim is started on it again
# and again, each start later on the station's clock than the one before
# (a gap of 1 to 300 s after the virtual moment the last one stopped), at
# examples/short-runs.Dat with RunOption=TimeOnly and SourceOption=Sun+Sky: a
# run every 10 minutes through the day, about two minutes each. Each start
# plays a scenario that kills the program at a random file change (1..10)
# after a random number of its bytes (0, 1, 5000, 20000) reached the disk,
# counted from the second dark of a random one of its first three runs, so
# the kill falls in a filing (the journal's write and rename, the month
# append, the day append, the run log append, the journal's removal) or in
# the next. In about a third of the starts that follow a kill, the disk is
# full, or has a random small room, for the first two to eight minutes.
# KILLS kills (default 250) in all; then one clean start of an hour.
#
# bench/kill-storm-check.py then checks the working directory and prints the
# figures; the script exits with its status (1 on any violation). The storm
# is a function of its seed: KILL_STORM_SEED=N repeats one (default: a new
# seed, printed first); with KILL_STORM_KEEP=1 the folder keeps starts.txt
# (each start's time and scenario) and out-N.txt (each start's output).
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: bench/kill-storm.sh BUILD_DIR [KILLS]" >&2
  exit 2
fi
build=$1
kills=${2:-250}
here=$(cd "$(dirname "$0")" && pwd)
uvsim=$(cd "$build" && pwd)/uvsim
if [[ ! -x $uvsim ]]; then
  echo "kill-storm: no uvsim in $build (build it first)" >&2
  exit 2
fi
if ! [[ $kills =~ ^[0-9]+$ ]] || ((kills < 1 || kills > 100000)); then
  echo "kill-storm: KILLS must be a whole number from 1 to 100000: $kills" >&2
  exit 2
fi
seed=${KILL_STORM_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
if ! [[ $seed =~ ^[0-9]+$ ]]; then
  echo "kill-storm: KILL_STORM_SEED must be a whole number: $seed" >&2
  exit 2
fi
RANDOM=$((seed % 2147483648))

work=$(mktemp -d "${TMPDIR:-/tmp}/uvstorm.XXXXXX")
# shellcheck disable=SC2317  # called by the trap
finish() {
  if [[ ${KILL_STORM_KEEP:-0} == 1 ]]; then
    echo "kill-storm: kept $work"
  else
    rm -rf "$work"
  fi
}
trap finish EXIT
station=$work/station
mkdir "$station"
{
  cat "$here/../examples/short-runs.Dat"
  printf 'RunOption=TimeOnly\r\nSourceOption=Sun+Sky\r\n'
} > "$work/settings.Dat"

# The station's clock as whole seconds since 1970 read as UTC, so no zone
# or daylight saving moves it; the year's turn is in the storm.
clock=$(TZ=UTC date -d '2026-12-29 05:00:00' +%s)
iso() { TZ=UTC date -d "@$1" +%Y-%m-%dT%H:%M:%S; }

# r: a random number from 0 to n-1, of 30 bits of bash's generator (set
# here, not printed: a subshell would not move the generator on).
pick() { r=$((((RANDOM << 15) | RANDOM) % $1)); }

starts=0 done_kills=0 full_starts=0 after_kill=0
printf 'start\tclock\tkilled\tfull\tstarted\tfiled\tnot_filed\tfiling_errors\topen\n' \
  > "$work/tally.tsv"
: > "$work/starts.txt"

# The scenario of a start, into the file named: the kill, and in a third of
# the starts after a kill, a full disk or a small room for the first minutes
# (full says which).
scenario() {
  local run change bytes until room bytes_of=(0 1 5000 20000)
  pick 3 && run=$((r + 1))
  pick 10 && change=$((r + 1))
  pick 4 && bytes=${bytes_of[r]}
  full=0
  if ((after_kill == 1)) && pick 3 && ((r == 0)); then
    pick 361 && until=$((120 + r))
    pick 2 && full=$((r + 1))
    pick 25001 && room=$r
  fi
  {
    echo "# the kill, counted from the second dark of the first run after $(((run - 1) * 10)) minutes"
    echo "at $(((run - 1) * 600)) when contains Text_LogReport \"SECOND DARK\" kill $change $bytes"
    if ((full == 1)); then
      echo "diskfull on"
      echo "at $until diskfull off"
    elif ((full == 2)); then
      echo "diskroom $room"
      echo "at $until diskroom off"
    fi
  } > "$1"
}

# Runs uvsim once: start time, hours, scenario file (or ""); leaves its
# output in out.txt (and a copy in out-N.txt) and its exit status in rc.
start_once() {
  local args=(--start "$(iso "$clock")" --hours "$2" --dir "$station" --seed $((starts + 1)))
  ((starts == 0)) && args+=(--mode "$work/settings.Dat")
  [[ -n $3 ]] && args+=(--scenario "$3")
  rc=0
  "$uvsim" "${args[@]}" > "$work/out.txt" 2> "$work/err.txt" || rc=$?
  starts=$((starts + 1))
  cp "$work/out.txt" "$work/out-$starts.txt"
}

# The figures of the last start's summary, into tally.tsv; the clock moves
# past the moment it stopped.
note_start() {
  local killed=$1 stopped summary
  stopped=$(sed -n 's/^uvsim: stopped ([a-z]*) at \([0-9-]* [0-9:]*\)\.\([0-9]*\)$/\1 \2/p' \
    "$work/out.txt" | tail -1)
  summary=$(sed -n 's/^  runs started \([0-9]*\), filed \([0-9]*\), not filed \([0-9]*\)$/\1 \2 \3/p' \
    "$work/out.txt")
  if [[ -z $stopped || -z $summary ]]; then
    echo "kill-storm: start $starts (status $rc) gave no summary:" >&2
    tail -20 "$work/out.txt" "$work/err.txt" >&2
    exit 1
  fi
  local errors open
  errors=$(sed -n 's/^    \([0-9]*\)  FILING ERROR$/\1/p' "$work/out.txt")
  open=$(sed -n 's/^  runs without a report line at the end: \([0-9]*\)$/\1/p' "$work/out.txt")
  read -r s f n <<< "$summary"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$starts" "$(iso "$clock")" "$killed" \
    "$full" "$s" "$f" "$n" "${errors:-0}" "${open:-0}" >> "$work/tally.tsv"
  local at
  at=$(TZ=UTC date -d "${stopped% *}" +%s)
  [[ ${stopped#* } != 000 ]] && at=$((at + 1))
  pick 300
  clock=$((at + 1 + r))
}

wall_start=$(date +%s%N)
echo "kill-storm: seed $seed, $kills kills, uvsim $uvsim"
while ((done_kills < kills)); do
  if ((starts > 3 * kills + 10)); then
    echo "kill-storm: $starts starts made only $done_kills kills" >&2
    exit 1
  fi
  scenario "$work/scenario.txt"
  {
    echo "--- start $((starts + 1)) at $(iso "$clock"), seed $((starts + 1))"
    cat "$work/scenario.txt"
  } >> "$work/starts.txt"
  # A night has no runs: 18 hours reach the next morning's.
  start_once "$clock" 18 "$work/scenario.txt"
  killed=0
  if grep -q '^uvsim: stopped (killed) at ' "$work/out.txt"; then killed=1; fi
  if ((killed != (rc == 3) || (rc != 0 && rc != 3))); then
    echo "kill-storm: start $starts ended with status $rc, killed $killed:" >&2
    tail -20 "$work/out.txt" "$work/err.txt" >&2
    exit 1
  fi
  full_starts=$((full_starts + (full > 0)))
  done_kills=$((done_kills + killed))
  after_kill=$killed
  note_start "$killed"
done
full=0
echo "--- the last start at $(iso "$clock"), clean, an hour" >> "$work/starts.txt"
start_once "$clock" 1 ""
if ((rc != 0)); then
  echo "kill-storm: the last start ended with status $rc" >&2
  tail -20 "$work/out.txt" "$work/err.txt" >&2
  exit 1
fi
note_start 0
wall_ms=$((($(date +%s%N) - wall_start) / 1000000))
wall=$((wall_ms / 1000)).$(printf '%03d' $((wall_ms % 1000)))

status=0
python3 "$here/kill-storm-check.py" "$station" "$work/tally.tsv" --seed "$seed" \
  --wall "$wall" || status=$?
if ((status != 0)); then
  echo "kill-storm: KILL_STORM_SEED=$seed KILL_STORM_KEEP=1 bench/kill-storm.sh $build $kills" \
    "repeats this storm and keeps its folder: starts.txt (each start's time and scenario)," \
    "out-N.txt (each start's output), station/" >&2
fi
exit "$status"
