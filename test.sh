#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests, and runs the
# tests: once in the normal build and once under AddressSanitizer and
# UndefinedBehaviorSanitizer. No display is needed (Qt's offscreen platform).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# The source folders include only the layers below them.
./scripts/check-layers.sh

cmake -S . -B build -G Ninja -DUV_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

# The code keeps the project's format and passes its static checks.
./scripts/check-style.sh build

if [ "${UV_SKIP_SANITIZE:-0}" != 1 ]; then
  # Debug with light optimisation, so the simulated days finish in good time.
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DUV_SANITIZE=ON \
        -DUV_WERROR=ON -DUV_BENCH=OFF >/dev/null
  cmake --build build-sanitize -j "$jobs"
  # The month-long soak runs in the normal build only.
  (cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -LE soak)
fi
