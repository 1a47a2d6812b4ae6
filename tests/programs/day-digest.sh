#!/bin/sh
# Runs four simulated days (the station day, the README's power cut, a day of
# every kind of fault, and a midsummer morning at the defaults) and compares
# the sha256 of every file they write with the ones kept in EXPECTED: a change
# of the code that is not meant to change what the program does must leave
# every byte of every file as it was. When a change is meant to (a new model
# of the sky, say), run with UPDATE=1 to write EXPECTED anew and say so.
# Usage: day-digest.sh UVSIM SOURCE_DIR EXPECTED
set -eu
uvsim=$1
src=$2
expected=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$src"
printf "IntTimeAds=20\r\nIntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nPTime=34\r\nHatchUsed=1\r\nEHTOffDark=1\r\nDeBugSwitch=2\r\nRunOption=TimeOnly\r\nSourceOption=Sun+Sky\r\n" > "$out/faults.Dat"
cat > "$out/faults.txt" <<'S'
at 01:00:00 mains off
at 01:10:00 mains on
at 02:30:00 eht trip
at 03:00:00 rain on
at 03:40:00 rain off
at 04:00:00 diskfull on
at 04:30:00 diskfull off
at 05:00:00 readonly UVx26DEC.LOG on
at 05:20:00 readonly UVx26DEC.LOG off
at 06:00:00 writefail 3000
at 06:30:00 dirvanish on
at 06:50:00 dirvanish off
at 07:30:00 when contains Text_LogReport "REVERSE SCAN" click Command_StartProgram
S
"$uvsim" --start 2026-12-21T06:00 --hours 24 --mode station/Mode.Dat --dir "$out/day" >/dev/null
"$uvsim" --hours 0.25 --mode examples/short-runs.Dat --scenario examples/power-cut.txt --seed 7 --dir "$out/cut" >/dev/null
"$uvsim" --start 2026-11-30T08:00 --hours 10 --mode "$out/faults.Dat" --scenario "$out/faults.txt" --seed 3 --dir "$out/faults" >/dev/null
"$uvsim" --start 2026-06-21T09:00 --hours 4 --select 4,3 --dir "$out/defaults" >/dev/null
(cd "$out" && find day cut faults defaults -type f | sort | xargs sha256sum) > "$out/digest.txt"
if [ "${UPDATE:-0}" = 1 ]; then
  cp "$out/digest.txt" "$expected"
  echo "wrote $expected"
  exit 0
fi
if ! diff "$expected" "$out/digest.txt"; then
  echo "the simulated days wrote other files than before (lines with < are the kept digests)"
  exit 1
fi
echo "ok: every file of the four days as before"
