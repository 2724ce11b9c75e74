#!/usr/bin/env bash
# Windows really ending, end to end: a host of Vespen.dll runs its monitor, Wine ends the
# session (wineboot --end-session: WM_QUERYENDSESSION, then WM_ENDSESSION with wParam 1 to
# every top-level window, then the processes end), and the next host judges a proper shutdown.
#   end-session-test.sh x64|x86 BIN_DIR
# Ending the session ends every process of its Wine prefix, so the test runs in a Wine
# session of its own (its own prefix, server and display, below the build root's
# "end-session" folder), never in the one the other tests share. It uses the monitor file
# below that prefix's Windows directory and removes it before and after.
set -uo pipefail
arch=$1; bin=$2
export MENDWELL_BUILD_ROOT="${MENDWELL_BUILD_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)/build}/end-session"
mkdir -p "$MENDWELL_BUILD_ROOT/$arch"
source "$(dirname "$0")/../../tools/wine-env.sh"
wine_env "$arch" || exit 2
own_session=0
if ! wine_session_active; then
  echo "starting a Wine session of its own in $MENDWELL_BUILD_ROOT (a new prefix takes 10-25 s)"
  wine_session_start "$arch" || exit 1
  own_session=1
fi
scratch=$(mktemp -d)
monitor_file="$WINEPREFIX/drive_c/windows/system/MonitorFile.txt"
host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
  rm -f "$monitor_file"
  rm -rf "$scratch"
  [ $own_session -eq 1 ] && wine_session_stop "$arch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
prefix_processes() {
  local p
  for p in $(pgrep -f '\.exe'); do
    tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" &&
      ps -o pid=,etimes=,stat=,args= -p "$p"
  done
}
windows_path() { echo "Z:${1//\//\\}"; }
wait_for_file() {  # PATH SECONDS
  local n=0
  while [ ! -s "$1" ] && [ $n -lt $(($2 * 10)) ]; do sleep 0.1; n=$((n + 1)); done
  [ -s "$1" ]
}
report() { tr -d '\r\n' < "$1" 2>/dev/null; }
word() { od -An -tx1 "$monitor_file" 2>/dev/null | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

rm -f "$monitor_file"
"${WINE_RUN[@]}" "$bin/vespen_host.exe" "$(windows_path "$scratch/first.txt")" stay \
  </dev/null >/dev/null 2>&1 &
host_pid=$!
wait_for_file "$scratch/first.txt" 60 || fail "the first host did not report"
echo "first host: $(report "$scratch/first.txt")"
[ "$(report "$scratch/first.txt")" = "2 0" ] || fail "first host: expected no earlier run (2 0)"
[ "$(word)" = "00 10 00 00" ] || fail "after the start: '$(word)', expected 00 10 00 00"

# Every step has its own bound, all together well inside the test's timeout, so a step that
# hangs is named and the session is still ended by the clean-up.
t=$SECONDS
timeout 60 "${WINE64_RUN[@]}" wineboot --end-session </dev/null >/dev/null 2>&1
rc=$?
if [ $rc -eq 124 ]; then
  echo "the processes of the session at that moment:"
  prefix_processes
  fail "wineboot --end-session did not return within 60 s"
fi
echo "the session ended in $((SECONDS - t)) s (wineboot exit $rc)"
n=0
while kill -0 "$host_pid" 2>/dev/null && [ $n -lt 300 ]; do sleep 0.1; n=$((n + 1)); done
kill -0 "$host_pid" 2>/dev/null && fail "the host outlived the end of the session"
host_pid=
[ "$(word)" = "02 10 00 00" ] || fail "after the end of the session: '$(word)', expected 02 10 00 00"

timeout 60 "${WINE_RUN[@]}" "$bin/vespen_host.exe" "$(windows_path "$scratch/second.txt")" close \
  </dev/null >/dev/null 2>&1 || fail "the second host failed (exit $?)"
echo "second host: $(report "$scratch/second.txt")"
# 3: a proper shutdown; 4098 = 0x1002.
[ "$(report "$scratch/second.txt")" = "3 4098" ] || fail "second host: expected a proper shutdown (3 4098)"
[ "$(word)" = "04 11 00 00" ] || fail "after the second host closed: '$(word)', expected 04 11 00 00"
echo "PASS: the end of Windows was recorded and judged a proper shutdown"
