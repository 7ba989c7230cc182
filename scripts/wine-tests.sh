#!/usr/bin/env bash
# Runs the Windows build under Wine: every test program of build-win/ (or
# $ZT_WIN_BUILD_DIR), then zt-cli.exe against the Linux simulated meter of
# build/ (or $ZT_BUILD_DIR) over loopback TCP and over a Wine COM port mapped
# to the simulator's pseudo-terminal. Prints the pass count; fails when a
# case fails.
set -euo pipefail
cd "$(dirname "$0")/.."
WIN="${ZT_WIN_BUILD_DIR:-build-win}"
LINUX="${ZT_BUILD_DIR:-build}"
export WINEPREFIX="${WINEPREFIX:-$PWD/$WIN/wineprefix}"
export WINEDEBUG=-all
# No .NET or HTML engine: nothing here needs them, and Wine would offer to
# download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# zt-cli of a build with the window program links QtGui (the PDF protocol):
# Qt's DLLs from the cache of scripts/windows-qt.sh, and the MinGW runtime
# DLLs they link.
QT_BIN="${ZT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zt-configurator-windows}/qt/bin"
if [ -d "$QT_BIN" ]; then
  winepath=""
  for dir in "$QT_BIN" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib; do
    winepath+="${winepath:+;}Z:${dir//\//\\}"
  done
  export WINEPATH="$winepath"
fi
if [ ! -d "$WINEPREFIX/drive_c" ]; then
  wineboot -i >/dev/null 2>&1
fi
# The Wine server started apart, its output discarded: one started by a
# program would write its object dump into that program's error output
# when stopped.
start_wineserver() {
  # (It refuses when one runs already, as after wineboot.)
  wineserver -p5 >/dev/null 2>&1 </dev/null || true
}
start_wineserver

# Test cases that cannot run under Wine, with the reason.
declare -A SKIP=(
  # They read the written workbook back with the unzip tool, a Linux program.
  [zt_archivetable_test]="-WorkbookTest.ReadBack_CellTypesAndValuesMatchTheTable:WorkbookTest.HourlyDates_NameTheHourThePageShows"
  # The scan over a pseudo-terminal (the serial scan runs in the Linux build).
  [zt_scan_test]="-Speeds/ScanPty.*:ScanCancel.EndsWithinAProbeOfTheRequest"
)

passed=0
failed=0
failures=()
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); failures+=("$1"); echo "FAILED: $1" >&2; }

# 1. The test programs that do not need Qt (a build with the window program
# also holds its window tests; they are left to the Linux build).
while IFS= read -r exe; do
  name=$(basename "$exe" .exe)
  if [ -n "$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n '/DLL Name: Qt6/p')" ]; then
    continue
  fi
  filter=${SKIP[$name]:-}
  log=$(mktemp)
  if (cd "$(dirname "$exe")" && timeout 300 wine "$(basename "$exe")" ${filter:+--gtest_filter="$filter"} >"$log" 2>&1); then
    :
  else
    tr -d '\r' <"$log" | grep -E '^\[  FAILED  \] [A-Za-z]' | sort -u >&2 || true
    fail "$name"
  fi
  n=$(tr -d '\r' <"$log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\./\1/p' | tail -n 1)
  passed=$((passed + ${n:-0}))
  rm -f "$log"
done < <(find "$WIN/tests" -name '*.exe' | sort)
unit_passed=$passed

# 2. zt-cli.exe against the Linux simulated meter.
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wine reg delete 'HKLM\Software\Wine\Ports' /v COM9 /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

start_sim() {
  "$LINUX/sim/zt-meter-sim" "$@" >"$work/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do
    [ -s "$work/sim.out" ] && return 0
    sleep 0.1
  done
  echo "the simulated meter did not start" >&2
  return 1
}
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
}
cli=(timeout 60 wine "$WIN/cli/zt-cli.exe")
check() {
  local what="$1"
  shift
  if "$@"; then pass; else fail "$what"; fi
}

# The meters' history of these commands: a store of its own (SQLite built
# for MinGW), under a Cyrillic name.
export ZT_HISTORY="Z:${work//\//\\}\\история.sqlite"
start_sim --port 0
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sim.out")
line=(--tcp "127.0.0.1:$port")
check "identify over TCP" bash -c 'grep -q "^Model: ZT-A" < <("$@" identify)' _ "${cli[@]}" "${line[@]}"
check "read over TCP" bash -c '[ "$("$@" read 30001 4 | wc -l)" -eq 4 ]' _ "${cli[@]}" "${line[@]}"
check "dump as JSON" bash -c '"$@" dump --json | python3 -c "import json,sys; assert json.load(sys.stdin)[\"blocks\"]"' \
  _ "${cli[@]}" "${line[@]}"
# Cyrillic file names through the UTF-8 code page, a Windows path and a
# second save over the first (the atomic replace).
check "archive to a Cyrillic CSV name" bash -c \
  '"$@" archive daily --csv "Z:${0//\//\\}\\архив.csv" >/dev/null && head -n 1 "$0/архив.csv" | grep -q "^Дата/Время;"' \
  "$work" "${cli[@]}" "${line[@]}"
check "configuration saved twice and compared" bash -c \
  '"$@" config save "$0/конфиг.xml" >/dev/null && "$@" config save "$0/конфиг.xml" >/dev/null &&
   "$@" config diff "$0/конфиг.xml" >/dev/null && [ -z "$(ls "$0" | grep "\.tmp$")" ]' "$work" "${cli[@]}" "${line[@]}"
# Every meter command above recorded into the store: one meter, its events.
check "history of the meter" bash -c \
  '"$@" history list | tr -d "\r" | awk -F"\t" "NR == 2 && \$2 ~ /^ZT-A/ && \$6 > 0 { ok = 1 } END { exit !ok }"' \
  _ "${cli[@]}"
stop_sim
# Failures in the user's language: Winsock's refusal, a COM port that is not
# there (with the ports there are).
check "a closed port fails with status 1, said in Russian" bash -c \
  'out=$("$@" identify 2>&1); [ $? -eq 1 ] && grep -q "в соединении отказано" <<<"$out"' _ "${cli[@]}" "${line[@]}"
check "a missing COM port is named with the ports there are" bash -c \
  'out=$("$@" --serial COM77 identify 2>&1); [ $? -eq 1 ] && grep -q "COM-порт не открыт: устройства COM77 нет; порты в системе: COM" <<<"$out"' \
  _ "${cli[@]}"

# 3. The serial path: the simulator's pseudo-terminal as COM9.
start_sim --pty
pty=$(sed -n 's/^pty //p' "$work/sim.out")
wine reg add 'HKLM\Software\Wine\Ports' /v COM9 /d "$pty" /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
start_wineserver
check "identify over COM9" bash -c 'grep -q "^Model: ZT-A" < <("$@" identify)' _ "${cli[@]}" --serial COM9
check "dump over COM9" bash -c '"$@" dump --json | python3 -c "import json,sys; assert json.load(sys.stdin)[\"blocks\"]"' \
  _ "${cli[@]}" --serial COM9
stop_sim

echo "Wine: $passed passed ($unit_passed test cases of the test programs, $((passed - unit_passed)) command-line checks), $failed failed"
[ $failed -eq 0 ]
