"""Compares uvexport's CSV files with the data file as the numpy reader of
docs/file-formats.md (section 7) reads it: every sample value of every record
and the header cells of the per-run file. Usage:
    uvexport-csv-check.py FILE.FPN N OUT.csv OUT.runs.csv"""
import csv
import sys

import numpy as np

path, N, samples_csv, runs_csv = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
R = N + 50
recs = np.fromfile(path, "<f4").reshape(-1, 3, R).transpose(0, 2, 1)
failures = []

with open(samples_csv, newline="") as f:
    rows = list(csv.DictReader(f))
if len(rows) != len(recs) * N:
    sys.exit(f"{samples_csv}: {len(rows)} rows, {len(recs) * N} expected")
for at, row in enumerate(rows):
    k, i = divmod(at, N)
    rec = recs[k]
    hdr = rec[N:, 0]
    if int(row["record"]) != k + 1 or int(row["sample"]) != i + 1:
        failures.append(f"row {at + 2}: record/sample {row['record']}/{row['sample']}")
    wavelength = float(hdr[11]) + float(hdr[12]) * i
    if abs(float(row["wavelength"]) - wavelength) > 1e-6:
        failures.append(f"row {at + 2}: wavelength {row['wavelength']} != {wavelength}")
    for name, col in (("forward", 0), ("reverse", 1), ("reference_diode", 2)):
        # float32 of the text is the cell itself, bit for bit.
        if np.float32(row[name]) != rec[i, col]:
            failures.append(f"row {at + 2}: {name} {row[name]} != {rec[i, col]!r}")

with open(runs_csv, newline="") as f:
    runs = list(csv.DictReader(f))
if len(runs) != len(recs):
    sys.exit(f"{runs_csv}: {len(runs)} runs, {len(recs)} expected")
# A few header cells by the rows docs/file-formats.md gives them (2.4).
cells = {"year": (1, 0), "day_of_year": (2, 0), "solar_zenith_angle": (8, 0),
         "reverse_start": (11, 1), "gmt_lead": (11, 2), "wave_top": (12, 1),
         "forward_eht_mean": (16, 0), "first_dark_mean_1": (34, 1),
         "second_dark_std_3": (45, 0), "no_eht_dark_mean_1": (32, 1)}
for k, run in enumerate(runs):
    for name, (row, col) in cells.items():
        if np.float32(run[name]) != recs[k][N + row - 1, col]:
            failures.append(f"run {k + 1}: {name} {run[name]} != {recs[k][N + row - 1, col]!r}")

for line in failures[:20]:
    print(line)
sys.exit(1 if failures else 0)
