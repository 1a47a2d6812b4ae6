#!/bin/sh
# uvexport on the files of a simulated hour: the CSV files against the numpy
# reader of docs/file-formats.md, the NetCDF header as ncdump shows it,
# SpectSize from --mode, and a damaged file (exit status 1, the file and the
# record named, the good records still written). Usage:
#   uvexport.sh SOURCE_DIR UVSIM UVEXPORT WORKDIR
set -eu
src=$1
uvsim=$2
uvexport=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

"$uvsim" --hours 0.25 --start 2026-12-21T10:00 --select 3,1 --mode "$src/examples/short-runs.Dat" \
  --dir "$work/run" > "$work/uvsim.txt"
month="$work/run/UVx26DEC.FPN"
[ -s "$month" ] || fail "uvsim filed no records"

# SpectSize found in the file, with the run log's fields.
"$uvexport" "$month" --log "$work/run/UVx26DEC.LOG" --csv "$work/out.csv" --netcdf "$work/out.nc" \
  2> "$work/stderr.txt" || fail "uvexport: $(cat "$work/stderr.txt")"
[ ! -s "$work/stderr.txt" ] || fail "uvexport wrote: $(cat "$work/stderr.txt")"

# The numpy of the system's own python (a python of the user may lack it).
python=""
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c "import numpy" 2> /dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] || fail "no python3 with numpy"
"$python" "$src/tests/programs/uvexport-csv-check.py" "$month" 825 "$work/out.csv" \
  "$work/out.runs.csv" || fail "the CSV files differ from the data file"
tr -d '\r' < "$work/out.runs.csv" | grep -q ',3,UVx26DEC.FPN,1$' || fail "run 1 has not the log's fields"

# A run log that disagrees: record 2's line gives another number, record 3's is gone.
sed -e 's/FPN 00002/FPN 00009/' -e '/FPN 00003/d' "$work/run/UVx26DEC.LOG" > "$work/other.LOG"
"$uvexport" "$month" --log "$work/other.LOG" --csv "$work/other.csv" 2> "$work/other.txt" ||
  fail "a disagreeing run log ended the export"
grep -q "UVx26DEC.FPN: record 2: the run log gives it record number 9" "$work/other.txt" ||
  fail "$(cat "$work/other.txt")"
grep -q "UVx26DEC.FPN: record 3: no line of the run log names its centre" "$work/other.txt" ||
  fail "$(cat "$work/other.txt")"

records=$(( $(wc -c < "$month") / 10500 ))
ncdump -h "$work/out.nc" > "$work/header.txt"
for want in "run = $records ;" "sample = 825 ;" "double time(run) ;" \
    'time:units = "seconds since 1970-01-01 00:00:00" ;' 'time:calendar = "standard" ;' \
    "double wavelength(sample) ;" 'wavelength:units = "nm" ;' "float forward(run, sample) ;" \
    "float reverse(run, sample) ;" "float reference_diode(run, sample) ;" \
    'reference_diode:units = "mV" ;' "float first_dark(run) ;" "int qc_flags(run) ;" \
    ':Conventions = "CF-1.8" ;' ":site_latitude = -45.04" ":site_longitude = 169.68"; do
  grep -qF "$want" "$work/header.txt" || fail "ncdump -h has no line with: $want"
done

# SpectSize from the settings, as the program derives it: the same file.
"$uvexport" "$month" --mode "$src/examples/short-runs.Dat" --csv "$work/mode.csv" ||
  fail "uvexport --mode"
cmp -s "$work/out.csv" "$work/mode.csv" || fail "--mode gives another CSV"

# A torn tail: status 1, the file and the record named, all whole records kept.
cp "$month" "$work/torn.FPN"
head -c 100 "$month" >> "$work/torn.FPN"
if "$uvexport" "$work/torn.FPN" --csv "$work/torn.csv" 2> "$work/torn.txt"; then
  fail "a torn file gave status 0"
fi
grep -q "torn.FPN: record $((records + 1)): torn" "$work/torn.txt" || fail "$(cat "$work/torn.txt")"
[ "$(wc -l < "$work/torn.runs.csv")" -eq $((records + 1)) ] || fail "torn: not every whole record"

# A value that is no number in record 2 (its sample 5, forward): record 1 only.
cp "$month" "$work/nan.FPN"
printf '\000\000\300\177' | dd of="$work/nan.FPN" bs=1 seek=$((10500 + 16)) conv=notrunc 2> /dev/null
if "$uvexport" "$work/nan.FPN" --spect-size 825 --netcdf "$work/nan.nc" 2> "$work/nan.txt"; then
  fail "a NaN gave status 0"
fi
grep -q "nan.FPN: record 2: row 5, column 1 is not a finite number" "$work/nan.txt" ||
  fail "$(cat "$work/nan.txt")"
ncdump -h "$work/nan.nc" | grep -qF "run = 1 ;" || fail "the NaN file's record 1 was not written"

# SpectSize that fits no record.
if "$uvexport" "$month" --spect-size 100 --csv "$work/bad.csv" 2> "$work/bad.txt"; then
  fail "a wrong SpectSize gave status 0"
fi
grep -q "record 1: fails the record check" "$work/bad.txt" || fail "$(cat "$work/bad.txt")"
# A run's chart as a PNG: the last run by default, any by --run; a run the
# files do not hold is an error that names the count.
"$uvexport" "$month" --png "$work/last.png" 2> /dev/null || fail "uvexport --png"
"$uvexport" "$month" --png "$work/first.png" --run 1 2> /dev/null || fail "uvexport --png --run 1"
for png in last first; do
  [ "$(od -An -tx1 -N8 "$work/$png.png" | tr -d ' ')" = 89504e470d0a1a0a ] ||
    fail "$png.png is not a PNG"
done
if "$uvexport" "$month" --png "$work/none.png" --run $((records + 1)) 2> "$work/none.txt"; then
  fail "a run beyond the files gave status 0"
fi
grep -q -- "--run $((records + 1)): the files hold $records runs" "$work/none.txt" ||
  fail "$(cat "$work/none.txt")"
[ ! -e "$work/none.png" ] || fail "a PNG was written for a run the files do not hold"
echo "uvexport: $records records checked"
