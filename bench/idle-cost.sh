#!/usr/bin/env bash
# The logging program's CPU share in real time, phase by phase.
#
#   bench/idle-cost.sh [BUILD_DIR] [AFTER_SECONDS]
#
# Starts BUILD_DIR/uvlogger (default build/; this script builds nothing) on
# Qt's offscreen platform with --transcript, in a new temporary working
# directory, with a complete Mode.Dat (no box asks the operator anything) at
# the shipped settings and rate, whose "Time Only" window holds one slot: the
# first five-minute mark at least five minutes ahead. The zenith-angle range
# (SZAMin 0, SZAMax 1) never falls due at the site's latitude (45 S). So the
# program starts up (about 43 s of real waits: driver open, logic power
# cycle, converter programming, rate check, homing of both gratings, dark
# wavelength), waits for the run, makes it (darks, settling waits, reverse
# and forward scans, filing) and waits again; AFTER_SECONDS (default 120)
# after the run it is ended. Takes 7 to 12 minutes.
#
# It reads the process's CPU time (utime + stime of /proc/PID/stat, all
# threads) every second and puts each second into the phase the transcript
# shows at its middle, then prints each phase's wall time, CPU time and share
# of one core. Not run between 23:35 and 00:05, when the slot or the run
# would cross midnight (the midnight run restarts the program).
set -euo pipefail

build=${1:-build}
after=${2:-120}
logger=$(cd "$build" && pwd)/uvlogger
if [[ ! -x $logger ]]; then
  echo "idle-cost: no uvlogger in $build (build it first)" >&2
  exit 2
fi

# The slot: the first five-minute mark at least five minutes from now, so
# the run (placed with its centre on the slot, about 3 minutes earlier)
# starts after the start-up.
now_min=$((10#$(date +%H) * 60 + 10#$(date +%M)))
slot_min=$(( (now_min + 5 + 4) / 5 * 5 ))
if (( now_min >= 23 * 60 + 35 || now_min < 5 )); then
  echo "idle-cost: too near midnight; run it after 00:05" >&2
  exit 2
fi
slot=$(printf '%02d%02d' $((slot_min / 60)) $((slot_min % 60)))
window_end=$(printf '%02d%02d' $(((slot_min + 1) / 60)) $(((slot_min + 1) % 60)))

work=$(mktemp -d "${TMPDIR:-/tmp}/uvidle.XXXXXX")
pid=
finish() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

# Every one of the program's 91 keys, so the completion box never shows. The
# program's lines end in CR LF (a file with bare LF would read as one line).
sed 's/$/\r/' > "$work/Mode.Dat" <<EOF
Lat=-45.0446
Longt=169.684
GMTLead=12
Identity=UVx
RunsDeg=5
SZAMin=0
SZAMax=1
HrMnStart=$slot
HrMnEnd=$window_end
MinsGap=5
PortAddress=888
PortIRQ=7
ISABusRetry=3
SpectSize=825
AuxChns=3
ScaleChnl01=10
ScaleChnl02=10
ScaleChnl03=10
ScaleChnl04=10
ScaleChnl05=10
ScaleChnl06=10
ScaleChnl07=10
ScaleChnl08=10
OffsetChnl01=5
OffsetChnl02=5
OffsetChnl03=5
OffsetChnl04=5
OffsetChnl05=5
OffsetChnl06=5
OffsetChnl07=5
OffsetChnl08=5
IntCycles1=400
IntCycles2=200
IntCycles3=40
IntCycles4=0
IntIndex1=75
IntIndex2=125
IntIndex3=825
IntIndex4=0
DarkIndex1=20
DarkIndex2=50
DarkIndex3=100
DarkIndex4=0
DefaultOvSamp=40
IntTimeAds=2
LongIntSecs=100
TempOffset=0
EHTDivision=198
WaitDark=60
WaitEHT=120
TimeErrMax=5
HatchUsed=0
HatchSwPol=0
ParkFlagForce=0
DeBugSwitch=0
FwdOnly=0
PTime=9
ParkBeforeScan=0
ResetAfterScan=0
ParkEHTOff=0
EHTOffDark=0
CalResID=0
CalLampID=0
CalUnitID=0
CalPowerSupplyID=0
CalDvmID=0
RunOption=TimeOnly
SourceOption=Sun+Sky
WaveStart=285
WaveStep=0.2
WaveDark=150
WError=0
WRevShift=0
WBacklash=0
DeltaWGrat2Fwd=0
DeltaWGrat2Rev=0
WTuneAmp=0
WTunePeriod=0
MotorAmplitude=1500
MotorOffset=2048
WStepPower=2
GratRot1=-1
GratRot2=-1
MotorCyclesPerRev=50
GearRatio=100
GratScale1=0.001234
ParkError1=-250
GratScale2=0.001234
ParkError2=-250
Alpha1=1.004
Alpha2=1.004
EOF

cp "$work/Mode.Dat" "$work/Mode.Dat.given"

hz=$(getconf CLK_TCK)
# utime + stime in clock ticks; the fields after the command name's ")".
cpu_ticks() {
  local stat
  stat=$(< "/proc/$1/stat") || return 1
  stat=${stat##*) }
  awk '{ print $12 + $13 }' <<< "$stat"
}
alive() { kill -0 "$pid" 2>/dev/null; }
# The transcript's own time format, so the two compare as text.
stamp() { date '+%F %T.%3N'; }

cd "$work"
echo "idle-cost: the run's slot is ${slot:0:2}:${slot:2:2}; working directory $work"
launch=$(stamp)
QT_QPA_PLATFORM=offscreen "$logger" --transcript > "$work/transcript.txt" 2> "$work/uvlogger.err" &
pid=$!
printf '%s\t0\n' "$launch" > "$work/samples.txt"

# A sample a second until AFTER_SECONDS after the run ended (the Start
# button leaves "Halt Run"), or 20 minutes at most.
ended=
for ((i = 0; i < 1200; i++)); do
  sleep 1
  alive || { echo "idle-cost: uvlogger ended" >&2; cat "$work/uvlogger.err" >&2; exit 1; }
  printf '%s\t%s\n' "$(stamp)" "$(cpu_ticks "$pid")" >> "$work/samples.txt"
  if [[ -z $ended ]] && grep -q 'Start button: "Halt Run"' "$work/transcript.txt" &&
     grep 'Start button: ' "$work/transcript.txt" | tail -1 | grep -qv '"Halt Run"'; then
    ended=$i
  fi
  [[ -n $ended ]] && (( i - ended >= after )) && break
  if [[ -e $work/FATAL.LOG ]]; then
    echo "idle-cost: the start-up failed:" >&2
    cat "$work/FATAL.LOG" >&2
    exit 1
  fi
done
[[ -n $ended ]] || { echo "idle-cost: the run did not end within 20 minutes" >&2; exit 1; }
if ! cmp -s "$work/Mode.Dat" "$work/Mode.Dat.given" || [[ -e $work/Mode.Bak ]]; then
  echo "idle-cost: Mode.Dat was completed, so the program asked the operator" >&2
  exit 1
fi

# The phases by the transcript: the start-up until the program first waits
# for a run; waiting; the run from "Halt Run" until the button changes again,
# split by its status line into settling waits (the start and every
# "WAITING" line), darks and scans; the filing and report after the last
# scan count with the run.
awk -v hz="$hz" -v launch="$launch" -F '\t' '
  function phase_at(t,    i, p) {
    p = "start-up"
    for (i = 1; i <= n; ++i) { if (when[i] > t) break; p = what[i] }
    return p
  }
  FNR == NR {
    t = substr($0, 1, 23); rest = substr($0, 26)
    p = ""
    if (rest ~ /^Start button: "Halt Run"/) { inrun = 1; p = "run: settling waits" }
    else if (rest ~ /^Start button: / && inrun) { inrun = 0; p = "waiting for a run" }
    else if (rest ~ /^Text_LogReport: WAITING TO START NEXT MEASUREMENT RUN/ && !inrun) p = "waiting for a run"
    else if (inrun && rest ~ /^Text_LogReport: .*(DARK MEASUREMENT)/) p = "run: darks"
    else if (inrun && rest ~ /^Text_LogReport: .*SCAN IN PROGRESS/) p = "run: scans"
    else if (inrun && rest ~ /^Text_LogReport: (WAITING|STARTING)/) p = "run: settling waits"
    if (p != "") { ++n; when[n] = t; what[n] = p }
    next
  }
  {
    if (prev_t != "") {
      # The middle of the second, as text: the earlier stamp is close enough
      # within a phase that lasts many seconds.
      p = phase_at(prev_t)
      cpu[p] += ($2 - prev_c) / hz; wall[p] += 1
      if (p ~ /^run/) { cpu["run, whole"] += ($2 - prev_c) / hz; wall["run, whole"] += 1 }
    }
    prev_t = $1; prev_c = $2
  }
  END {
    printf "idle-cost: %-22s %8s %8s %10s\n", "phase", "wall s", "CPU s", "of a core"
    split("start-up|waiting for a run|run: settling waits|run: darks|run: scans|run, whole", order, "|")
    for (i = 1; i <= 6; ++i) {
      p = order[i]
      if (wall[p] > 0) printf "idle-cost: %-22s %8d %8.2f %9.2f %%\n", p, wall[p], cpu[p], 100 * cpu[p] / wall[p]
    }
  }' "$work/transcript.txt" "$work/samples.txt"
