#!/usr/bin/env bash
# uvlogger's command line, with no display at all: help and version on
# standard output, wrong command lines and working directories as one line of
# the program's own (plus the usage where the options were wrong) and status 2,
# all before any window system is touched; and --offscreen runs the real
# program, which starts by itself in the given working directory.
# Usage: uvlogger-command-line.sh UVLOGGER STATION_MODE_DAT WORKDIR
set -euo pipefail
uvlogger=$1
station=$2
dir=$3

logger=
cleanup() {
  if [ -n "$logger" ] && kill -0 "$logger" 2>/dev/null; then
    kill -TERM "$logger" 2>/dev/null || true
    for ((i = 0; i < 200; i++)); do
      kill -0 "$logger" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$logger" 2>/dev/null || true
    wait "$logger" 2>/dev/null || true
  fi
  logger=
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

rm -rf "$dir"
mkdir -p "$dir/run"
touch "$dir/plain-file"

# Runs uvlogger without any display; the outputs land in $dir/out and $dir/err.
run() {
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    timeout 120 "$uvlogger" "$@" > "$dir/out" 2> "$dir/err" || status=$?
}

# STATUS STREAM FIRST_LINE USAGE_FOLLOWS ARGS...: the exit status, the stream
# (out or err) whose first line is FIRST_LINE, and whether the usage follows.
expect() {
  local want=$1 stream=$2 first=$3 usage=$4
  shift 4
  run "$@"
  local what="uvlogger $*"
  [ "$status" -eq "$want" ] || fail "$what: status $status, expected $want"
  local got
  got=$(head -n 1 "$dir/$stream")
  [ "$got" = "$first" ] || fail "$what: first line \"$got\", expected \"$first\""
  local other=err
  [ "$stream" = err ] && other=out
  [ -s "$dir/$other" ] && fail "$what: unexpected std$other: $(head -n 3 "$dir/$other")"
  if [ "$usage" = usage ]; then
    grep -q '^Usage: uvlogger \[options\]$' "$dir/$stream" || fail "$what: no usage after the line"
    grep -q -- '--dir <DIR>' "$dir/$stream" || fail "$what: the usage lacks --dir"
    grep -q -- '--offscreen' "$dir/$stream" || fail "$what: the usage lacks --offscreen"
  else
    local lines
    lines=$(wc -l < "$dir/$stream")
    [ "$lines" -eq 1 ] || fail "$what: $lines lines, expected one"
  fi
}

expect 0 out 'Usage: uvlogger [options]' usage --help
expect 0 out 'Usage: uvlogger [options]' usage -h
expect 0 out 'uvlogger Version: 19 Sept 2002' line --version
expect 2 err "uvlogger: Unknown option 'bogus'." usage --bogus
expect 2 err 'uvlogger: unexpected argument "extra"' usage --dir "$dir/run" extra
expect 2 err "uvlogger: Missing value after '--dir'." usage --dir
expect 2 err "uvlogger: the working directory \"$dir/missing\" does not exist" line \
  --dir "$dir/missing"
expect 2 err "uvlogger: the working directory \"$dir/plain-file\" is not a directory" line \
  --dir "$dir/plain-file"
expect 2 err 'uvlogger: --mains: expected power-supply[:NAME] or nut:UPS@HOST[:PORT]: "apc"' line \
  --mains apc
expect 2 err 'uvlogger: --mains: not a UPS name: "u;x"' line --mains 'nut:u;x@localhost'
expect 2 err 'uvlogger: --port: no device named' line --port ''

# --offscreen needs no display. The settings point the driver at a port the
# box is not on, so the start-up fails at once and leaves its message in the
# working directory's FATAL.LOG: proof that operation started by itself there.
{
  printf 'PortAddress=999\r\n'
  cat "$station"
} > "$dir/run/Mode.Dat"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  "$uvlogger" --offscreen --transcript --dir "$dir/run" > "$dir/offscreen.out" 2>&1 &
logger=$!
for ((i = 0; i < 1200; i++)); do
  [ -s "$dir/run/FATAL.LOG" ] && break
  kill -0 "$logger" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$dir/run/FATAL.LOG" ]; then
  fail "uvlogger --offscreen wrote no FATAL.LOG within 120 s: $(tail -5 "$dir/offscreen.out")"
elif ! grep -q '^Fatal Error 2, opening' "$dir/run/FATAL.LOG"; then
  fail "unexpected FATAL.LOG: $(cat "$dir/run/FATAL.LOG")"
fi
# --transcript: the console's changes on standard output, each after the
# local time, the fatal message box as it comes up among them.
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}  '
for ((i = 0; i < 100; i++)); do
  grep -qE "^${stamp}message box.*Fatal Error 2" "$dir/offscreen.out" && break
  sleep 0.1
done
grep -qE "^${stamp}Start button: \"Start\" \(disabled\)$" "$dir/offscreen.out" ||
  fail "--transcript: no line for the disabled Start button: $(head -5 "$dir/offscreen.out")"
grep -qE "^${stamp}message box.*Fatal Error 2" "$dir/offscreen.out" ||
  fail "--transcript: no line for the fatal message box: $(tail -5 "$dir/offscreen.out")"
cleanup

# --port on a machine without that parallel port: the driver says what it
# could not open, and the start-up ends in the program's own fatal message.
mkdir -p "$dir/port"
cp "$station" "$dir/port/Mode.Dat"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  "$uvlogger" --offscreen --dir "$dir/port" --port "$dir/no-parport" > "$dir/port.out" 2>&1 &
logger=$!
for ((i = 0; i < 1200; i++)); do
  [ -s "$dir/port/FATAL.LOG" ] && break
  kill -0 "$logger" 2>/dev/null || break
  sleep 0.1
done
grep -q '^Fatal Error 1, opening' "$dir/port/FATAL.LOG" 2>/dev/null ||
  fail "--port without a port: FATAL.LOG $(cat "$dir/port/FATAL.LOG" 2>/dev/null)"
grep -qF "uvlogger: cannot open $dir/no-parport: No such file or directory" "$dir/port.out" ||
  fail "--port without a port: $(head -5 "$dir/port.out")"
grep -qF "uvlogger: no UPS named (--mains): mains power counts as present" "$dir/port.out" ||
  fail "--port without --mains: no word of the mains"
cleanup

[ "$failures" -eq 0 ] || exit 1
echo "ok: help, version, wrong command lines and working directories, --offscreen, --transcript and --port"
