#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it on the station
# settings of the simulated box (station/Mode.Dat): the console window when a
# display is available, otherwise a whole simulated station day in virtual
# time with uvsim.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The window logs in a working directory of its own, which keeps its files
  # from one start to the next; the settings are copied in the first time.
  mkdir -p station-run
  [ -f station-run/Mode.Dat ] || cp station/Mode.Dat station-run/Mode.Dat
  exec ./build/uvlogger --dir station-run "$@"
fi
echo "No display: running uvsim for one simulated station day instead of the window."
exec ./build/uvsim --start 2026-12-21T06:00 --hours 24 --mode station/Mode.Dat "$@"
