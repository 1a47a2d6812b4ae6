#!/bin/sh
# The code is written in the style of .clang-format and passes the checks of
# .clang-tidy. Usage: check-style.sh BUILD_DIR (a build configured with
# compile commands, as CMakeLists.txt asks for). Prints what is off; exits 1
# when anything is.
set -eu
cd "$(dirname "$0")/.."
build=$1
sources=$(find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) | sort)
# shellcheck disable=SC2086
if ! clang-format --dry-run -Werror $sources; then
  echo "check-style: files differ from .clang-format (clang-format -i FILE puts them right)"
  exit 1
fi
# clang-tidy reads each file of the program with its compile command; the
# headers it includes are checked with it.
units=$(find src -name '*.cpp' | sort)
jobs=$(nproc)
# shellcheck disable=SC2086
if ! printf '%s\n' $units | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null; then
  echo "check-style: clang-tidy found the above"
  exit 1
fi
