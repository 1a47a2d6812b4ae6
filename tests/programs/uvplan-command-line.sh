#!/usr/bin/env bash
# uvplan's command line: wrong options as a message of its own and status 2;
# --csv as a table (its header first, every row starting with the run's
# start to the second); the plain text as one line a run, each starting with
# the start; and a Mode.Dat with a line the program does not understand gets
# the settings report, on standard error under --csv so the table stays one.
# Usage: uvplan-command-line.sh UVPLAN WORKDIR
set -euo pipefail
uvplan=$1
dir=$2

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

rm -rf "$dir"
mkdir -p "$dir"
printf 'RunOption=SZA+Midday\r\nSourceOption=Sun+Sky\r\n' > "$dir/Mode.Dat"
printf 'RunOption=SZA+Midday\r\nSourceOption=Sun+Sky\r\nNoSuchKey=3\r\n' > "$dir/Unknown.Dat"

run() {
  status=0
  timeout 300 "$uvplan" "$@" > "$dir/out" 2> "$dir/err" || status=$?
}

# Wrong command lines: status 2, the reason on the first line of stderr,
# nothing on stdout.
while IFS='|' read -r first args; do
  # shellcheck disable=SC2086
  run $args
  [ "$status" -eq 2 ] || fail "uvplan $args: status $status, expected 2"
  got=$(head -n 1 "$dir/err")
  [ "$got" = "$first" ] || fail "uvplan $args: first line \"$got\", expected \"$first\""
  [ -s "$dir/out" ] && fail "uvplan $args: unexpected stdout: $(head -n 3 "$dir/out")"
done <<CASES
uvplan: Unknown option 'bogus'.|--bogus
uvplan: --mode and --from are required|--mode $dir/Mode.Dat
uvplan: --from: not a date (and time): 2026-13-01|--mode $dir/Mode.Dat --from 2026-13-01
uvplan: --days: not a number of days from 1 to 3660: 0|--mode $dir/Mode.Dat --from 2026-01-01 --days 0
uvplan: --select: expected RUN,SOURCE with RUN 1..6 and SOURCE 1..10: 7,1|--mode $dir/Mode.Dat --from 2026-01-01 --select 7,1
uvplan: --mode: cannot read $dir/missing.Dat|--mode $dir/missing.Dat --from 2026-01-01
CASES

stamp='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'

# --csv: the header, then rows whose first cell is the start.
run --mode "$dir/Mode.Dat" --from 2026-01-01 --days 2 --csv
[ "$status" -eq 0 ] || fail "--csv: status $status: $(head -n 3 "$dir/err")"
[ "$(head -n 1 "$dir/out")" = "start,centre,sza,azimuth,criterion,midnight" ] ||
  fail "--csv: first line \"$(head -n 1 "$dir/out")\""
rows=$(tail -n +2 "$dir/out" | wc -l)
[ "$rows" -gt 10 ] || fail "--csv: $rows rows over two days"
bad=$(tail -n +2 "$dir/out" | grep -Evc "^${stamp},${stamp},[-0-9.]+,[-0-9.]+,(SZA step|time slot|immediate),[01]$" || true)
[ "$bad" -eq 0 ] || fail "--csv: $bad rows not as the header has them: $(tail -n +2 "$dir/out" | head -n 2)"
[ -s "$dir/err" ] && fail "--csv: unexpected stderr: $(head -n 3 "$dir/err")"

# The text: every line begins with the start.
run --mode "$dir/Mode.Dat" --from 2026-01-01 --days 2
[ "$status" -eq 0 ] || fail "text: status $status: $(head -n 3 "$dir/err")"
[ "$(wc -l < "$dir/out")" -eq "$rows" ] || fail "text: $(wc -l < "$dir/out") lines, $rows CSV rows"
bad=$(grep -Evc "^${stamp}  centre ${stamp}  " "$dir/out" || true)
[ "$bad" -eq 0 ] || fail "text: $bad lines not beginning with the start: $(head -n 2 "$dir/out")"

# A line not understood: the settings report, before the runs in the text,
# on stderr with --csv.
run --mode "$dir/Unknown.Dat" --from 2026-01-01
[ "$status" -eq 0 ] || fail "report: status $status"
grep -q "NoSuchKey=3" "$dir/out" || fail "text: no settings report for the unknown line"
grep -qE "^${stamp}  centre" "$dir/out" || fail "text: no runs after the report"
run --mode "$dir/Unknown.Dat" --from 2026-01-01 --csv
grep -q "NoSuchKey=3" "$dir/err" || fail "--csv: no settings report on stderr"
grep -q "NoSuchKey" "$dir/out" && fail "--csv: the settings report is in the table"
[ "$(head -n 1 "$dir/out")" = "start,centre,sza,azimuth,criterion,midnight" ] ||
  fail "--csv with a report: first line \"$(head -n 1 "$dir/out")\""

[ "$failures" -eq 0 ] || exit 1
echo "ok: wrong command lines, --csv, the text and the settings report"
