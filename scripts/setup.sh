#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are
# missing. As root it installs them; otherwise it prints the apt-get line.
set -euo pipefail

packages=(cmake ninja-build g++ chromium systemd libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev qt6-qpa-plugins fonts-dejavu-core xvfb clang-format clang-tidy
          pkg-config libnetcdf-dev netcdf-bin qt6-charts-dev libqt6opengl6-dev python3-numpy
          nlohmann-json3-dev libsystemd-dev libcpp-httplib-dev libupsclient-dev)
if [ "${UV_WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
