#!/bin/sh
# uvsim under a file-size limit that lets a data file take one record but not
# two: the program must not be killed by the limit's signal, the write that
# crosses it must fail and be taken back, and the files must stay whole.
# Usage: file-size-limit.sh UVSIM WORKDIR
set -eu
uvsim=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
printf 'RunOption=TimeOnly\r\nSourceOption=Sun+Sky\r\nIntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nTimeErrMax=0\r\n' > "$dir/short.Dat"
# 30 blocks of 512 bytes: 15360 bytes, room for one record of 10500.
status=0
( ulimit -f 30; exec "$uvsim" --start 2026-12-21T10:00 --hours 0.6 --mode "$dir/short.Dat" --dir "$dir/run" ) > "$dir/out.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "uvsim ended with status $status under the file-size limit"; tail -5 "$dir/out.txt"; exit 1
fi
grep -q "Filing Error: Month File = File too large" "$dir/out.txt" || { echo "no filing error reported"; tail -20 "$dir/out.txt"; exit 1; }
month=$(wc -c < "$dir/run/UVx26DEC.FPN")
day=$(wc -c < "$dir/run/UVx26355.FPN")
if [ "$month" -ne 10500 ] || [ "$day" -ne 10500 ]; then
  echo "month file $month bytes, day file $day bytes: expected one whole record each"; exit 1
fi
echo "ok: killed by nothing, month and day files each one whole record"
