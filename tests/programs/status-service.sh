#!/usr/bin/env bash
# The station's status as a watcher elsewhere sees it, through the real
# programs: uvsim --status serves a simulated day's status over HTTP and goes
# on serving it after the day, until SIGTERM ends it cleanly; the status page
# in a headless browser shows the state and the last run's chart; a token,
# when set, is required; and uvlogger --offscreen, started as a service
# manager starts it, reports readiness, watchdog pings and its status line,
# writes status.json, and ends cleanly on SIGTERM; and its unit file is one
# systemd takes.
# Usage: status-service.sh UVSIM UVLOGGER STATION_MODE_DAT WORKDIR
set -euo pipefail
uvsim=$1
uvlogger=$2
station=$3
dir=$4
here=$(cd "$(dirname "$0")" && pwd)

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Waits up to 300 s for a line matching the pattern in the file, while the
# process lives.
await() {
  local file=$1 pattern=$2 pid=$3
  for ((i = 0; i < 3000; i++)); do
    grep -qE "$pattern" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qE "$pattern" "$file" 2>/dev/null
}

# Sends the signal and waits up to 60 s for the process to end; its exit
# status in $ended.
stop() {
  local pid=$1 signal=$2
  kill "-$signal" "$pid"
  for ((i = 0; i < 600; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  ended=0
  wait "$pid" || ended=$?
}

rm -rf "$dir"
mkdir -p "$dir/day" "$dir/token" "$dir/logger"
# Short runs every half hour, the sun as the source: runs are filed within
# the simulated morning.
settings() {
  printf 'RunOption=TimeOnly\r\nSourceOption=Sun+Sky\r\nIntTimeAds=20\r\nIntCycles1=4\r\n'
  printf 'IntCycles2=2\r\nIntCycles3=1\r\nPTime=34\r\nMinsGap=30\r\n'
  cat "$station"
}
settings > "$dir/day/Mode.Dat"

# --- uvsim --status: the day, then the last status until SIGTERM ---
"$uvsim" --dir "$dir/day" --start 2026-12-21T10:00 --hours 2 --status 127.0.0.1:0 \
  > "$dir/day.out" 2>&1 &
sim=$!
pids+=("$sim")
if ! await "$dir/day.out" 'serving the last status at http://.* until interrupted' "$sim"; then
  fail "uvsim --status did not go on serving after the day: $(tail -5 "$dir/day.out")"
else
  url=$(grep -oE 'http://[^ ]+' "$dir/day.out" | tail -n 1)
  python3 "$here/status-http-check.py" "$url" --filed || fail "uvsim --status: HTTP checks"
  # The page in a real browser: the state, and the last run's chart.
  browser=$(command -v chromium || command -v chromium-browser || true)
  if [ -z "$browser" ]; then
    fail "no chromium to look at the status page with"
  else
    timeout 120 "$browser" --headless --no-sandbox --disable-gpu --no-first-run \
      --user-data-dir="$dir/browser" --dump-dom "$url" > "$dir/page.html" 2> "$dir/browser.err" ||
      fail "chromium: $(tail -3 "$dir/browser.err")"
    state=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["state"])' \
      "$dir/day/status.json")
    grep -q "<span id=\"state\"[^>]*>$state</span>" "$dir/page.html" ||
      fail "the page does not show the state \"$state\": $(grep -o 'id="state"[^<]*' "$dir/page.html")"
    grep -qE '<img id="last-run"[^>]* src="data:image/png;base64,[A-Za-z0-9+/]{1000,}' \
      "$dir/page.html" || fail "the page shows no chart of the last run"
    grep -q 'id="last-report"' "$dir/page.html" || fail "the page shows no last report line"
  fi
  stop "$sim" TERM
  status=$ended
  [ "$status" -eq 0 ] || fail "uvsim ended with status $status on SIGTERM"
  grep -q '^uvsim: stopped by signal 15$' "$dir/day.out" || fail "uvsim: no word of the signal"
fi

# --- a token: required on every path ---
settings > "$dir/token/Mode.Dat"
printf 's3cret-token\n' > "$dir/token.txt"
"$uvsim" --dir "$dir/token" --start 2026-12-21T10:00 --hours 0.2 --status 127.0.0.1:0 \
  --status-token-file "$dir/token.txt" > "$dir/token.out" 2>&1 &
sim=$!
pids+=("$sim")
if ! await "$dir/token.out" 'until interrupted' "$sim"; then
  fail "uvsim --status-token-file did not serve: $(tail -5 "$dir/token.out")"
else
  url=$(grep -oE 'http://[^ ]+' "$dir/token.out" | tail -n 1)
  python3 "$here/status-http-check.py" "$url" --token-file "$dir/token.txt" ||
    fail "uvsim --status-token-file: HTTP checks"
  grep -q 's3cret' "$dir/token.out" && fail "the token was printed"
  stop "$sim" INT
  status=$ended
  [ "$status" -eq 0 ] || fail "uvsim ended with status $status on SIGINT"
fi

# A status address that cannot be used is refused before anything runs.
for bad in 'nonsense' '127.0.0.1:99999' '1.2.3:80'; do
  status=0
  "$uvsim" --dir "$dir/bad" --hours 0.1 --status "$bad" > "$dir/bad.out" 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "--status $bad: status $status, expected 2"
  grep -q '^uvsim: --status: ' "$dir/bad.out" || fail "--status $bad: $(head -2 "$dir/bad.out")"
done

# --- uvlogger as a service: readiness, watchdog, status line, clean stop ---
settings > "$dir/logger/Mode.Dat"
python3 - "$dir/notify.sock" "$dir/notify.log" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "w", buffering=1) as log:
    while True:
        data = s.recv(4096).decode("utf-8", "replace")
        for line in data.split("\n"):
            if line:
                log.write(line + "\n")
PY
listener=$!
pids+=("$listener")
for ((i = 0; i < 100; i++)); do [ -S "$dir/notify.sock" ] && break; sleep 0.1; done
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM NOTIFY_SOCKET="$dir/notify.sock" \
  WATCHDOG_USEC=30000000 "$uvlogger" --offscreen --dir "$dir/logger" --status 127.0.0.1:0 \
  > "$dir/logger.out" 2> "$dir/logger.err" &
logger=$!
pids+=("$logger")
await "$dir/notify.log" '^READY=1$' "$logger" || fail "uvlogger: no READY=1"
await "$dir/notify.log" '^WATCHDOG=1$' "$logger" || fail "uvlogger: no watchdog ping"
await "$dir/notify.log" '^STATUS=' "$logger" || fail "uvlogger: no status line"
if await "$dir/logger.out" '^uvlogger: status at http://' "$logger"; then
  url=$(grep -oE 'http://[^ ]+' "$dir/logger.out" | tail -n 1)
  python3 - "$url" <<'PY' || fail "uvlogger --status: no status.json of uvlogger"
import json, sys, urllib.request
doc = json.load(urllib.request.urlopen(sys.argv[1] + "status.json", timeout=30))
assert doc["program"] == "uvlogger", doc
PY
else
  fail "uvlogger --status: no address: $(tail -3 "$dir/logger.err")"
fi
[ -s "$dir/logger/status.json" ] || fail "uvlogger wrote no status.json"
stop "$logger" TERM
status=$ended
[ "$status" -eq 0 ] || fail "uvlogger ended with status $status on SIGTERM: $(tail -3 "$dir/logger.err")"
await "$dir/notify.log" '^STOPPING=1$' "$listener" || fail "uvlogger: no STOPPING=1"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["state"]=="ended", d["state"]' \
  "$dir/logger/status.json" || fail "uvlogger's last status.json does not say it ended"

# The service's unit file is one systemd takes (with the program where this
# build put it).
unit="$here/../../station/uvlogger.service"
mkdir -p "$dir/unit"
sed "s|/usr/local/bin/uvlogger|$uvlogger|" "$unit" > "$dir/unit/uvlogger.service"
if ! (cd "$dir/unit" && systemd-analyze verify ./uvlogger.service) > "$dir/unit.out" 2>&1 ||
  [ -s "$dir/unit.out" ]; then
  fail "systemd-analyze verify uvlogger.service: $(head -5 "$dir/unit.out")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "ok: uvsim and uvlogger serve their status, the page shows it, and both stop cleanly"
