# Sourced by the tools: the project's Wine environment for one architecture.
#
#   wine_env ARCH            sets WINEPREFIX, WINE_LOADER, WINEDEBUG, WINEDLLOVERRIDES for ARCH,
#                            and WINE_RUN / WINE64_RUN, the commands that start a Wine program
#   wine_session_active      true while a session (tools/wine-session start) serves ARCH
#   wine_session_start ARCH  starts Xvfb (unless one of ours runs) and the prefix's server;
#                            sets WINE_SESSION_STARTED to 1 when this call started the
#                            session, 0 when one was running already (also one that another
#                            tool started meanwhile)
#   wine_session_stop ARCH   ends what wine_session_start started, and nothing else
#
# Starts and stops of every architecture take one lock (build/.wine-session.lock), so that two
# tools that start a session at the same moment do not both start the prefix's server (the
# second "wineserver -p" fails) or a display each: the second waits, then finds the session
# running.
#
# One prefix per build tree: build/<arch>/wineprefix. A session keeps one persistent
# wineserver per prefix and one Xvfb display for all of them; its state lives in
# build/.wine-session (display and Xvfb pid) and build/<arch>/.wine-session.

MENDWELL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
MENDWELL_BUILD_ROOT=${MENDWELL_BUILD_ROOT:-$MENDWELL_ROOT/build}

wine_env() {
  MENDWELL_WINE_ARCH=$1
  case "$1" in
    x64) WINE_LOADER=/usr/lib/wine/wine64 ;;
    x86) WINE_LOADER=/usr/lib/wine/wine ;;
    *) echo "unknown architecture '$1' (x64 or x86)" >&2; return 2 ;;
  esac
  export WINEPREFIX="$MENDWELL_BUILD_ROOT/$1/wineprefix"
  export WINEARCH=win64
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINESERVER=/usr/lib/wine/wineserver
  # The commands that start a Wine program: WINE_RUN this architecture's loader, WINE64_RUN
  # Wine's 64-bit loader for its own tools (wineboot, reg, cmd). Both start the program
  # without address-space randomisation. Debian's Wine has no preloader, so the loader
  # reserves the Windows address ranges only after the system has placed its heap, and with
  # randomisation that heap now and then lies over 0x7ffe0000, where Windows programs expect
  # the shared user data page: the process then ends with exit status 1 before it runs
  # anything, its one error line hidden by WINEDEBUG=-all (seen as about one process start in
  # ten thousand: a test with no output, or CreateProcess failing with ERROR_INTERNAL_ERROR).
  # Without randomisation the heap starts right after the loader, far below that page; the
  # processes a Wine program starts inherit the setting.
  local norand=(setarch "$(uname -m)" --addr-no-randomize)
  WINE_RUN=("${norand[@]}" "$WINE_LOADER")
  WINE64_RUN=("${norand[@]}" /usr/lib/wine/wine64)
  _wine_display_file="$MENDWELL_BUILD_ROOT/.wine-session"
  _wine_arch_file="$MENDWELL_BUILD_ROOT/$1/.wine-session"
}

_pid_alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

# The display of our running Xvfb, exported as DISPLAY; false when none of ours runs.
_wine_use_display() {
  [ -f "$_wine_display_file" ] || return 1
  local display pid
  read -r display pid < "$_wine_display_file" || return 1
  _pid_alive "$pid" || return 1
  export DISPLAY=$display
}

wine_session_active() {
  _wine_use_display && [ -f "$_wine_arch_file" ]
}

_wine_start_display() {
  _wine_use_display && return 0
  mkdir -p "$MENDWELL_BUILD_ROOT"
  local fdfile; fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  local pid=$!
  local n=0
  while [ ! -s "$fdfile" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
  local num; num=$(tr -dc '0-9' < "$fdfile"); rm -f "$fdfile"
  if [ -z "$num" ]; then
    kill "$pid" 2>/dev/null; echo "Xvfb did not start" >&2; return 1
  fi
  echo ":$num $pid" > "$_wine_display_file"
  export DISPLAY=":$num"
}

_wine_stop_display() {
  [ -f "$_wine_display_file" ] || return 0
  # Other architectures still in a session keep the display.
  local f
  for f in "$MENDWELL_BUILD_ROOT"/*/.wine-session; do
    [ -e "$f" ] && return 0
  done
  local display pid
  read -r display pid < "$_wine_display_file" || true
  _pid_alive "$pid" && kill "$pid" 2>/dev/null
  rm -f "$_wine_display_file"
}

# Closes every descriptor above the standard three (but bash's own script descriptor) in this
# shell. The session's long-lived processes (Xvfb, the wineserver, Wine's system processes and
# the desktop keeper) would otherwise inherit whatever the caller had open, such as the pipe
# through which ctest reads a test's output, and ctest would wait for them to end.
_wine_close_inherited_fds() {
  local fd n
  for fd in /proc/$BASHPID/fd/*; do
    n=${fd##*/}
    case "$n" in 0|1|2|255) continue ;; esac
    eval "exec $n>&-" 2>/dev/null || true
  done
}

# Runs `$1 $2` (a function below) in a shell of its own while holding the session lock. The
# lock's descriptor is closed in that shell (flock -o), so the session's long-lived processes
# never inherit it and the lock ends with the call.
_wine_session_locked() {
  mkdir -p "$MENDWELL_BUILD_ROOT" || return 1
  MENDWELL_BUILD_ROOT="$MENDWELL_BUILD_ROOT" flock -o -w 600 "$MENDWELL_BUILD_ROOT/.wine-session.lock" \
    bash -c 'source "$0" && "$1" "$2"' "$MENDWELL_ROOT/tools/wine-env.sh" "$1" "$2"
}

wine_session_start() {
  WINE_SESSION_STARTED=0
  wine_env "$1" || return
  wine_session_active && return 0
  _wine_session_locked _wine_session_start_locked "$1"
  local rc=$?
  # The display the session runs on, in this shell too.
  _wine_use_display
  case $rc in
    0) WINE_SESSION_STARTED=1 ;;
    3) return 0 ;;  # another tool started it while this one waited for the lock
    *) return 1 ;;
  esac
}

# Exit status 0: started; 3: a session was running already; anything else: failed.
_wine_session_start_locked() {
  wine_env "$1" || return 1
  wine_session_active && return 3
  _wine_close_inherited_fds
  # A prefix made before both loaders exist would lack one architecture for good.
  if [ ! -x /usr/lib/wine/wine64 ] || [ ! -x /usr/lib/wine/wine ]; then
    echo "wine64 and wine32 are not both installed: run tools/install-deps first" >&2
    return 1
  fi
  _wine_start_display || return
  mkdir -p "$WINEPREFIX"
  # The server outlives this script: it must not keep the caller's output open.
  "$WINESERVER" -p </dev/null >/dev/null 2>&1 || { echo "wineserver -p failed for $WINEPREFIX" >&2; return 1; }
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "${WINE64_RUN[@]}" wineboot -i </dev/null >/dev/null 2>&1
    # A virtual desktop: top-level windows are destroyed in milliseconds, not seconds.
    "${WINE64_RUN[@]}" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f \
      </dev/null >/dev/null 2>&1
    "${WINE64_RUN[@]}" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
      /d 1024x768 /f </dev/null >/dev/null 2>&1
    # Making the prefix leaves two service managers running in it; with two, the RPC service
    # cannot start, and every process that makes its first window or uses COM then waits 10 s
    # for it. A fresh server starts Wine's services once, as in any later session.
    "$WINESERVER" -k 2>/dev/null
    "$WINESERVER" -w 2>/dev/null
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 || {
      echo "wineserver -p failed for $WINEPREFIX after making it" >&2; return 1; }
  fi
  # A crashing program ends at once instead of waiting in Wine's debugger (which would hold
  # the test's output pipe until ctest's timeout); both registry views have the setting.
  local view
  for view in /reg:64 /reg:32; do
    "${WINE64_RUN[@]}" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /d false /f $view </dev/null >/dev/null 2>&1
  done
  # Warm up with no pipes attached, so that Wine's system processes do not inherit (and
  # hold open) the output pipe of the first program whose output is captured.
  "${WINE64_RUN[@]}" cmd /c exit </dev/null >/dev/null 2>&1
  _wine_start_desktop_keeper || return
  echo "$$" > "$_wine_arch_file"
}

# Keeps one desktop process alive for the whole session (see tools/wine/desktop-keeper.c): a
# desktop process started later by a test would hold the test's output pipe open.
_wine_start_desktop_keeper() {
  local src="$MENDWELL_ROOT/tools/wine/desktop-keeper.c"
  local exe="$MENDWELL_BUILD_ROOT/desktop-keeper.exe"
  if [ ! -f "$exe" ] || [ "$src" -nt "$exe" ]; then
    x86_64-w64-mingw32-gcc -O2 -mwindows -static -o "$exe" "$src" || {
      echo "cannot build the desktop keeper" >&2; return 1; }
  fi
  setsid "${WINE64_RUN[@]}" "$exe" </dev/null >/dev/null 2>&1 &
  # Give it the moment it needs to bring the desktop up, before any test can.
  local pid=$! n=0
  while [ $n -lt 100 ]; do
    _pid_alive "$pid" || { echo "the desktop keeper did not start" >&2; return 1; }
    # Up once the desktop process of this prefix runs.
    local p
    for p in $(pgrep -f 'explorer.exe /desktop'); do
      tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && return 0
    done
    sleep 0.05; n=$((n + 1))
  done
  echo "the desktop keeper brought up no desktop" >&2
  return 1
}

wine_session_stop() {
  wine_env "$1" || return
  _wine_session_locked _wine_session_stop_locked "$1"
}

_wine_session_stop_locked() {
  wine_env "$1" || return
  if [ -f "$_wine_arch_file" ]; then
    "${WINE64_RUN[@]}" wineboot -e </dev/null >/dev/null 2>&1 || true
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
    rm -f "$_wine_arch_file"
  fi
  _wine_stop_display
}
