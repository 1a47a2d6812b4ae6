#!/usr/bin/env python3
"""Checks a station's working directory after a storm of kills, and prints
its figures.

    kill-storm-check.py STATION_DIR TALLY_TSV [--seed N] [--wall SECONDS]

STATION_DIR is the working directory uvsim was started on again and again;
TALLY_TSV has a line per start (bench/kill-storm.sh writes it): whether it
was killed, whether its disk was full or short of room at first, and its
summary's runs started, filed, not filed, filing errors among them, and runs
without a report line at the end.

What must hold, whatever the kills:
  - every data file (.FPN) is a whole number of records;
  - every month file holds its day files' records, day after day, in order;
  - no record is in the month files, or in the day files, twice;
  - every record has exactly one filed line in its month's run log
    ("... UVx26DEC.FPN 00012"), naming its centre and its place in the
    month file, and every filed line names a record the month file holds;
  - every line of a run log is whole: a header line or one that starts with
    its time text, ended by CR LF;
  - no filing journal (Filing.pending, and its .new or put-aside copies) is
    left;
  - the runs started and not reported as not filed (a filing error is not
    that: such a record is filed later) are the records filed, less at most
    one run per kill (the run whose filing a kill stopped before its journal
    was in place) and the runs still going at the end.
Exit status 1 on any violation, 2 on bad arguments. Standard library only.
"""

import argparse
import collections
import csv
import datetime
import os
import re
import struct
import sys

SPECT_SIZE = 825  # SpectSize of the storm's settings
ROWS = SPECT_SIZE + 50
RECORD = 12 * ROWS  # 10500 bytes
MONTHS = "JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC".split()

MONTH_FILE = re.compile(r"^(.*)(\d\d)(" + "|".join(MONTHS) + r")\.FPN$")
DAY_FILE = re.compile(r"^(.*)(\d\d)(\d\d\d)\.FPN$")
FILED_LINE = re.compile(
    r"^(\d{4} \d\d \d\d  \d\d \d\d \d\d)  \d{3}\.\d  \d \d  (\S+\.FPN) (\d{5,})$")
# The line of a record filed whole into a file that was not a whole number
# of records (its partial last record put aside first): no record number,
# the note alone as the file's error text.
NOTED_LINE = re.compile(
    r"^(\d{4} \d\d \d\d  \d\d \d\d \d\d)  \d{3}\.\d: Filing Error: Month File = "
    r"((?: :Not Multiple of Record Length)?) \\ Day File = ((?: :Not Multiple of Record Length)?)$")
LOG_HEADER = "'Yr  Mn Dy  Hr Mn Sc   SZA   R S      File     Rec#"
TIMED_LINE = re.compile(r"^\d{4} \d\d \d\d  \d\d \d\d \d\d ")
SHOWN = 5  # offenders named for each violation


def centre_of(record):
    """The run centre of a record: header rows N+1..N+5 of column 1 (year,
    day of the year, hour, minute, whole second), little-endian floats."""
    year, doy, hour, minute, second = struct.unpack_from("<5f", record, SPECT_SIZE * 4)
    return (datetime.datetime(int(year), 1, 1, int(hour), int(minute), int(second))
            + datetime.timedelta(days=int(doy) - 1))


def month_of_day_file(stem, yy, ddd):
    """The month file a day file belongs to (every year divisible by 4 is a
    leap year, as the program counts)."""
    year = 2000 + int(yy)
    leap = year % 4 == 0
    date = datetime.date(2001 if not leap else 2004, 1, 1) + datetime.timedelta(days=int(ddd) - 1)
    return "%s%s%s.FPN" % (stem, yy, MONTHS[date.month - 1])


def read_records(path):
    with open(path, "rb") as f:
        data = f.read()
    whole = len(data) // RECORD
    return [data[k * RECORD:(k + 1) * RECORD] for k in range(whole)], len(data) % RECORD != 0


class Station:
    def __init__(self, folder):
        self.folder = folder
        self.names = sorted(os.listdir(folder))
        self.torn = []
        self.months = {}  # month file: its records
        self.days = collections.defaultdict(list)  # month file: [(ddd, day file, records)]
        for name in self.names:
            if not name.endswith(".FPN"):
                continue
            records, torn = read_records(os.path.join(folder, name))
            if torn:
                self.torn.append(name)
            if MONTH_FILE.match(name):
                self.months[name] = records
            elif DAY_FILE.match(name):
                stem, yy, ddd = DAY_FILE.match(name).groups()
                self.days[month_of_day_file(stem, yy, ddd)].append((ddd, name, records))
        self.filed_lines = []  # (time text, month file, record number, log)
        self.noted_lines = set()  # (month file, time text) of NOTED_LINE lines
        self.torn_lines = []  # "log:line number: text" of lines that are not whole
        for name in self.names:
            if name.endswith(".LOG"):
                self.read_log(name)

    def read_log(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            text = f.read().decode("ascii", "replace")
        lines = text.split("\r\n")
        for number, line in enumerate(lines, 1):
            m = FILED_LINE.match(line)
            if m:
                self.filed_lines.append((m.group(1), m.group(2), int(m.group(3)), name))
            noted = NOTED_LINE.match(line)
            if noted and (noted.group(2) or noted.group(3)):
                self.noted_lines.add((name[:-4] + ".FPN", noted.group(1)))
            last = number == len(lines)
            if (last and line) or (not last and line != LOG_HEADER and not TIMED_LINE.match(line)):
                self.torn_lines.append("%s:%d: %r" % (name, number, line[:60]))


def unpaired(months, days):
    """Records of a month file and of its day files that the other lacks, and
    whether the common ones stand in another order."""
    count, misordered = 0, []
    for month in sorted(set(months) | set(days)):
        in_month = months.get(month, [])
        in_days = [r for _, _, records in sorted(days.get(month, [])) for r in records]
        if in_month == in_days:
            continue
        a, b = collections.Counter(in_month), collections.Counter(in_days)
        count += sum(((a - b) + (b - a)).values())
        if not (a - b) and not (b - a):
            misordered.append(month)
    return count, misordered


def doubled(files):
    """Records beyond the first of the same centre in a set of files."""
    centres = collections.Counter(centre_of(r) for records in files for r in records)
    return sum(n - 1 for n in centres.values() if n > 1)


def line_figures(station):
    """Checks the filed lines against the month files' records: records
    without their line, records with more than one, lines whose number is
    not the record's place (each a list of "file record centre"), and the
    lines naming a record the month file does not hold (lost)."""
    by_record = collections.defaultdict(list)
    for time_text, month, number, _ in station.filed_lines:
        by_record[(month, time_text)].append(number)
    without, twice, misnumbered = [], [], []
    matched = set()
    for month, records in station.months.items():
        for place, record in enumerate(records, 1):
            centre = centre_of(record)
            # The line's seconds are rounded: the centre's second or the next.
            keys = [(month, (centre + datetime.timedelta(seconds=d)).strftime("%Y %m %d  %H %M %S"))
                    for d in (0, 1)]
            numbers = [n for k in keys for n in by_record.get(k, [])]
            matched.update(k for k in keys if k in by_record)
            what = "%s %05d %s" % (month, place, centre)
            if not numbers and any(k in station.noted_lines for k in keys):
                continue
            if not numbers:
                without.append(what)
            elif len(numbers) > 1:
                twice.append(what)
            elif numbers[0] != place:
                misnumbered.append(what)
    lost = ["%s %s" % k for k in sorted(by_record) if k not in matched]
    return without, twice, misnumbered, lost


def named(items):
    """The first offenders, for a violation's line."""
    more = " and %d more" % (len(items) - SHOWN) if len(items) > SHOWN else ""
    return "; ".join(items[:SHOWN]) + more


def read_tally(path):
    with open(path, newline="") as f:
        return [{k: (v if k == "clock" else int(v)) for k, v in row.items()}
                for row in csv.DictReader(f, delimiter="\t")]


def figures(station, starts):
    """Everything the storm is judged by, by name."""
    f = argparse.Namespace()
    f.station, f.starts = station, starts
    f.kills = sum(t["killed"] for t in starts)
    f.full = sum(t["full"] > 0 for t in starts)
    f.started = sum(t["started"] for t in starts)
    f.not_filed = sum(t["not_filed"] - t["filing_errors"] for t in starts)
    f.still_going = starts[-1]["open"] if starts else 0
    f.records = sum(len(r) for r in station.months.values())
    day_files = [r for entries in station.days.values() for _, _, r in entries]
    f.day_records = sum(len(r) for r in day_files)
    f.unpaired, f.misordered = unpaired(station.months, station.days)
    f.doubles = doubled(station.months.values()) + doubled(day_files)
    f.without, f.twice, f.misnumbered, f.lost_lines = line_figures(station)
    f.journals = [n for n in station.names if n.startswith("Filing.pending")]
    f.tails = [n for n in station.names if ".FPN.tail-" in n]
    f.lost_runs = f.started - f.not_filed - f.records
    return f


def print_figures(f, seed, wall):
    s, starts = f.station, f.starts
    print("kill storm, seed %s: %d kills in %d starts, %d of them on a full disk or a small room"
          % (seed, f.kills, len(starts), f.full))
    print("  station clock %s to %s; files %s" % (
        starts[0]["clock"] if starts else "?", starts[-1]["clock"] if starts else "?",
        ", ".join(n for n in s.names if n.endswith((".FPN", ".LOG")))))
    print("  runs started %d, not filed (other than filing errors) %d, records filed %d "
          "(%d in the day files), runs lost with a kill %d, still going at the end %d"
          % (f.started, f.not_filed, f.records, f.day_records, f.lost_runs, f.still_going))
    print("  torn files %d, unpaired records %d, doubled records %d, lost logged records %d"
          % (len(s.torn), f.unpaired, f.doubles, len(f.lost_lines)))
    print("  records without their line %d, with two or more %d, misnumbered lines %d, "
          "torn log lines %d, journals left %d, tails put aside %d"
          % (len(f.without), len(f.twice), len(f.misnumbered), len(s.torn_lines),
             len(f.journals), len(f.tails)))
    print("  wall time %.1f s" % wall)


def violations(f):
    found = []
    if f.station.torn:
        found.append("torn files: " + ", ".join(f.station.torn))
    if f.unpaired or f.misordered:
        found.append("month files unlike their day files (%d records unpaired%s)" % (
            f.unpaired, ", out of order in " + ", ".join(f.misordered) if f.misordered else ""))
    if f.doubles:
        found.append("%d records doubled" % f.doubles)
    for items, what in ((f.without, "records without their filed line"),
                        (f.twice, "records with two or more filed lines"),
                        (f.misnumbered, "records whose line gives another number"),
                        (f.lost_lines, "filed lines naming no record of the month file"),
                        (f.station.torn_lines, "run log lines not whole")):
        if items:
            found.append("%d %s: %s" % (len(items), what, named(items)))
    if f.journals:
        found.append("journals left: " + ", ".join(f.journals))
    if f.lost_runs < 0 or f.lost_runs > f.kills + f.still_going:
        found.append("%d runs started and not reported unfiled, %d records: more lost than "
                     "%d kills can lose" % (f.started - f.not_filed, f.records, f.kills))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("station")
    parser.add_argument("tally")
    parser.add_argument("--seed", default="?")
    parser.add_argument("--wall", type=float, default=0.0)
    a = parser.parse_args()
    if not os.path.isdir(a.station) or not os.path.isfile(a.tally):
        print("kill-storm-check: no such station folder or tally", file=sys.stderr)
        return 2
    f = figures(Station(a.station), read_tally(a.tally))
    print_figures(f, a.seed, a.wall)
    found = violations(f)
    for v in found:
        print("VIOLATION: " + v)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
