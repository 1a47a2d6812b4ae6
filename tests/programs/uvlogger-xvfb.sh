#!/usr/bin/env bash
# uvlogger on a bare X server (Xvfb, no window manager, so no window is ever
# activated), in real time: the console must start operation by itself, make
# its one immediate run and file it. Then the program's own error when there
# is no display, or a display nobody answers.
# Usage: uvlogger-xvfb.sh UVLOGGER STATION_MODE_DAT WORKDIR
set -euo pipefail
uvlogger=$1
station=$2
dir=$3

# Bounds on waiting only; on a quiet machine the run is filed about 90 s after
# the start.
run_bound=600
start_bound=60
stop_bound=20

xvfb=
logger=
stop() {  # PID: SIGTERM, then SIGKILL when it does not end in time
  local pid=$1 i
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < stop_bound * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  [ -n "$logger" ] && stop "$logger"
  [ -n "$xvfb" ] && stop "$xvfb"
  logger=
  xvfb=
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*"
  for f in "$dir"/uvlogger.out "$dir"/xvfb.out; do
    [ -s "$f" ] && { echo "--- $f"; tail -20 "$f"; }
  done
  exit 1
}

command -v Xvfb > /dev/null || fail "Xvfb is not installed (scripts/setup.sh installs the xvfb package)"
rm -rf "$dir"
mkdir -p "$dir/run" "$dir/none"
# Short integrations and a single immediate run come first, so they win over
# the same keys of the station's settings; the program reads CR LF lines.
{
  printf 'RunOption=Immed\r\nIntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nTimeErrMax=0\r\n'
  cat "$station"
} > "$dir/run/Mode.Dat"

# Xvfb picks a free display number itself and writes it to the descriptor,
# so tests running side by side never meet on one display. The file exists
# before Xvfb starts, so reading it never races the shell opening it.
: > "$dir/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3> "$dir/display" > "$dir/xvfb.out" 2>&1 &
xvfb=$!
display=
for ((i = 0; i < start_bound * 10; i++)); do
  display=$(tr -dc '0-9' < "$dir/display")
  [ -n "$display" ] && break
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb ended before it was ready"
  sleep 0.1
done
[ -n "$display" ] || fail "Xvfb did not report its display within ${start_bound} s"

env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=":$display" \
  "$uvlogger" --dir "$dir/run" > "$dir/uvlogger.out" 2>&1 &
logger=$!

# The month's run log (<Identity><yy><MON>.LOG) gets a line ending in the
# month file's name and record number once the run is filed.
filed=
for ((i = 0; i < run_bound; i++)); do
  for log in "$dir"/run/UVx[0-9][0-9][A-Z][A-Z][A-Z].LOG; do
    [ -f "$log" ] && grep -qE $'\\.FPN 00001\r?$' "$log" && filed=$log
  done
  [ -n "$filed" ] && break
  kill -0 "$logger" 2>/dev/null || fail "uvlogger ended before it filed a run"
  sleep 1
done
[ -n "$filed" ] || fail "no run filed within ${run_bound} s; the window did not start by itself?"
cleanup

# The month file and the day file, one whole record each.
count=0
for fpn in "$dir"/run/*.FPN; do
  [ -f "$fpn" ] || continue
  count=$((count + 1))
  size=$(wc -c < "$fpn")
  [ "$size" -eq 10500 ] || fail "$fpn has $size bytes, not one record of 10500"
done
[ "$count" -eq 2 ] || fail "$count data files, expected the month file and the day file"
echo "ok: started by itself on display :$display and filed $(tr -d '\r' < "$filed" | grep '\.FPN 00001$')"

# Without a display: the program's own line, naming it, and status 2.
# STATUS EXPECTED_TEXT ERRFILE
check_no_display() {
  local status=$1 expected=$2 err=$3 lines
  [ "$status" -eq 2 ] || fail "status $status without a display, expected 2: $(cat "$err")"
  lines=$(grep -c '^uvlogger: ' "$err" || true)
  [ "$lines" -eq 1 ] || fail "$lines lines of uvlogger's own, expected 1: $(cat "$err")"
  grep '^uvlogger: ' "$err" | grep -qF -- "$expected" ||
    fail "the error does not name $expected: $(grep '^uvlogger: ' "$err")"
}

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  timeout 120 "$uvlogger" --dir "$dir/none" > /dev/null 2> "$dir/unset.err" || status=$?
check_no_display "$status" "DISPLAY" "$dir/unset.err"
echo "ok: no DISPLAY: $(grep '^uvlogger: ' "$dir/unset.err")"

# A display number that no server holds: no socket and no lock file.
unused=
for ((n = 500 + $$ % 400; n < 2000; n++)); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    unused=$n
    break
  fi
done
[ -n "$unused" ] || fail "no unused display number found"
status=0
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$unused" \
  timeout 120 "$uvlogger" --dir "$dir/none" > /dev/null 2> "$dir/unanswered.err" || status=$?
check_no_display "$status" "\":$unused\"" "$dir/unanswered.err"
echo "ok: DISPLAY=:$unused: $(grep '^uvlogger: ' "$dir/unanswered.err")"
