#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it: the console
# window when a display is available, otherwise a simulated station day in
# virtual time with uvsim.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  mkdir -p station
  cd station
  exec ../build/uvlogger "$@"
fi
echo "No display: running uvsim for one simulated station day instead of the window."
exec ./build/uvsim --start 2026-12-21T06:00 --hours 24 --select 1,1 "$@"
