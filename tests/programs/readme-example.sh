#!/bin/sh
# Runs one example of the README as it stands and checks that uvsim prints
# what the README shows after "...": every line in order, with the wall time
# and the working directory's name left out. Usage:
#   readme-example.sh SOURCE_DIR UVSIM WORKDIR NAME
# NAME is the example's marker, "<!-- example: NAME -->" before its block,
# whose first line is "$ build/uvsim ..." (run from SOURCE_DIR).
set -eu
src=$1
uvsim=$2
work=$3
name=$4
readme="$src/README.md"
rm -rf "$work"
mkdir -p "$work"

# The block after the marker, without its fences.
awk -v marker="<!-- example: $name -->" '
  $0 == marker { found = 1; next }
  found && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }
' "$readme" > "$work/block.txt"
[ -s "$work/block.txt" ] || { echo "README has no example $name"; exit 1; }
command=$(sed -n '1s/^\$ build\/uvsim //p' "$work/block.txt")
[ -n "$command" ] || { echo "example $name does not start with \$ build/uvsim"; exit 1; }
sed -n '/^\.\.\.$/,$p' "$work/block.txt" | sed '1d' > "$work/expected.txt"

# The example's files are named from the source folder.
cd "$src"
# shellcheck disable=SC2086
"$uvsim" $command --dir "$work/run" > "$work/output.txt" 2>&1

normalise() {
  sed -e 's/wall time [0-9.]* s/wall time (any) s/' -e 's/^  files in .*:$/  files in (dir):/' "$1"
}
normalise "$work/expected.txt" > "$work/expected.norm"
normalise "$work/output.txt" > "$work/output.norm"
# Every expected line, in order, among the output's lines.
awk 'NR == FNR { want[++n] = $0; next }
     i < n && $0 == want[i + 1] { ++i }
     END { if (i < n) { print "missing from the output: " want[i + 1]; exit 1 } }' \
  "$work/expected.norm" "$work/output.norm" || { tail -20 "$work/output.txt"; exit 1; }

# A scenario the README shows must be the file the example plays.
case "$command" in
  *--scenario*)
    scenario=$(printf '%s\n' "$command" | sed 's/.*--scenario \([^ ]*\).*/\1/')
    first=$(head -1 "$scenario")
    awk -v first="$first" '
      $0 == first && !done { inside = 1 }
      inside && /^```/ { done = 1; inside = 0 }
      inside { print }
    ' "$readme" > "$work/shown-scenario.txt"
    cmp -s "$work/shown-scenario.txt" "$scenario" ||
      { echo "README shows another scenario than $scenario"; diff "$work/shown-scenario.txt" "$scenario"; exit 1; }
    ;;
esac
echo "ok: $name"
