#!/usr/bin/env bash
# The logging program's CPU share while it waits for its next run.
#
#   bench/idle-cost.sh [BUILD_DIR] [MEASURE_SECONDS] [SETTLE_SECONDS]
#
# Starts BUILD_DIR/uvlogger (default build/; this script builds nothing) on
# Qt's offscreen platform in a new temporary working directory, with a
# complete Mode.Dat that preselects "SZA Only" and "Sun + Sky": no box asks
# the operator anything and the program goes from its start-up straight to
# waiting for runs. SZAMin 0 and SZAMax 1 keep every run from falling due:
# at the site's latitude (45 S) the sun never comes within 21 degrees of the
# zenith, so no 5-degree step the scheduler aims at lies in the range.
#
# It waits SETTLE_SECONDS (default 60) for the start-up (about 43 s of real
# waits: driver open, logic power cycle, converter programming, rate check,
# homing of both gratings, dark wavelength), then reads the process's CPU
# time (utime + stime of /proc/PID/stat, all threads) over MEASURE_SECONDS
# (default 60) and prints its share of one core, also per 10-second slice.
# It fails when the program ended, or when a run started (a run always
# writes its line to the month's run log).
set -euo pipefail

build=${1:-build}
measure=${2:-60}
settle=${3:-60}
logger=$(cd "$build" && pwd)/uvlogger
if [[ ! -x $logger ]]; then
  echo "idle-cost: no uvlogger in $build (build it first)" >&2
  exit 2
fi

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
sed 's/$/\r/' > "$work/Mode.Dat" <<'EOF'
Lat=-45.0446
Longt=169.684
GMTLead=12
Identity=UVx
RunsDeg=5
SZAMin=0
SZAMax=1
HrMnStart=1200
HrMnEnd=1330
MinsGap=10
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
PTime=18
ParkBeforeScan=0
ResetAfterScan=0
ParkEHTOff=0
EHTOffDark=0
CalResID=0
CalLampID=0
CalUnitID=0
CalPowerSupplyID=0
CalDvmID=0
RunOption=SZAOnly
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
now_ns() { date +%s%N; }
alive() { kill -0 "$pid" 2>/dev/null; }

cd "$work"
QT_QPA_PLATFORM=offscreen "$logger" > "$work/uvlogger.out" 2>&1 &
pid=$!
echo "idle-cost: uvlogger pid $pid in $work, settling ${settle} s, then measuring ${measure} s"

start_ns=$(now_ns)
sleep "$settle"
alive || { echo "idle-cost: uvlogger ended during the start-up" >&2; cat "$work/uvlogger.out" >&2; exit 1; }
start_failed() {
  if [[ -e $work/FATAL.LOG ]]; then
    echo "idle-cost: the start-up failed (the program waits at its fatal message box):" >&2
    cat "$work/FATAL.LOG" >&2
    exit 1
  fi
}
start_failed
t0=$(now_ns)
c0=$(cpu_ticks "$pid")
echo "idle-cost: start-up and settling: $(awk -v c="$c0" -v hz="$hz" -v ns=$((t0 - start_ns)) \
  'BEGIN { printf "%.2f s CPU in %.1f s (%.1f %% of one core)", c / hz, ns / 1e9, 100 * c / hz / (ns / 1e9) }')"

slice=10
elapsed=0
prev_t=$t0
prev_c=$c0
while (( elapsed < measure )); do
  step=$(( measure - elapsed < slice ? measure - elapsed : slice ))
  sleep "$step"
  elapsed=$(( elapsed + step ))
  alive || { echo "idle-cost: uvlogger ended during the measurement" >&2; exit 1; }
  t=$(now_ns)
  c=$(cpu_ticks "$pid")
  awk -v c=$((c - prev_c)) -v hz="$hz" -v ns=$((t - prev_t)) -v e="$elapsed" \
    'BEGIN { printf "  %3d s: %.3f %% of one core\n", e, 100 * c / hz / (ns / 1e9) }'
  prev_t=$t
  prev_c=$c
done
t1=$prev_t
c1=$prev_c

start_failed
# The month's run log (<Identity><yy><MON>.LOG) or a data file means a run.
if compgen -G "$work/UVx*.LOG" > /dev/null || compgen -G "$work/*.FPN" > /dev/null; then
  echo "idle-cost: a run started during the measurement; the figure is not the idle cost" >&2
  ls -l "$work" >&2
  exit 1
fi
if ! cmp -s "$work/Mode.Dat" "$work/Mode.Dat.given" || [[ -e $work/Mode.Bak ]]; then
  echo "idle-cost: Mode.Dat was completed, so the program asked the operator" >&2
  exit 1
fi

awk -v c=$((c1 - c0)) -v hz="$hz" -v ns=$((t1 - t0)) \
  'BEGIN { printf "idle-cost: %.2f s CPU in %.1f s: %.3f %% of one core\n", c / hz, ns / 1e9, 100 * c / hz / (ns / 1e9) }'
