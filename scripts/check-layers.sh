#!/bin/sh
# The source folders stand in layers, and a folder includes only folders
# below it (and itself): no arrow up, so no cycle. Prints every include that
# breaks this and exits 1; prints nothing and exits 0 when all is well.
# The layers, bottom first:
set -eu
cd "$(dirname "$0")/.."
layers="common platform driver ppdev console config program schedule hardware run filing export supervisor status service sim console/qt app"
find src -name '*.h' -o -name '*.cpp' | sort | while read -r file; do
  folder=$(dirname "${file#src/}")
  grep -o '^#include "[a-z/]*/[A-Za-z0-9_]*\.h"' "$file" | sed 's/#include "\(.*\)\/[^/]*"/\1/' |
    while read -r included; do
      printf '%s %s %s\n' "$file" "$folder" "$included"
    done
done | awk -v layers="$layers" '
  BEGIN { n = split(layers, l, " "); for (i = 1; i <= n; ++i) rank[l[i]] = i }
  {
    file = $1; from = $2; to = $3
    if (!(from in rank)) { print file ": folder " from " has no layer"; bad = 1; next }
    if (!(to in rank)) { print file ": includes " to ", which has no layer"; bad = 1; next }
    if (to != from && rank[to] > rank[from]) {
      print file ": " from " includes " to ", a layer above it"; bad = 1
    }
  }
  END { exit bad }'
