#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: CTest's emulator for the Windows build.
# Wine gets a private prefix in the build folder (booted once) and a private Xvfb display,
# kept alive between runs by one idle Wine process, so each test starts quickly.
#   tools/wine-run.sh PROGRAM.exe [ARGUMENTS...]
#   tools/wine-run.sh --start       only starts the display and Wine
#   tools/wine-run.sh --stop        ends the idle process, the Wine server and the display
# What keeps running in the background holds none of its caller's files or pipes: CTest (and
# ninja) wait for every holder of a test's output pipe to close it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
state=${NIMBREL_WINE_STATE:-$root/build/windows/wine}
export WINEPREFIX=$state/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64

alive() { [[ -f $1 ]] && kill -0 "$(cat "$1")" 2>/dev/null; }

# Starts a command in the background with no file descriptor of ours, /dev/null on 0, 1
# and 2; $! is its process.
detached() {
  (
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      ((fd > 2)) && eval "exec $fd>&-"
    done
    exec setsid "$@" </dev/null >/dev/null 2>&1
  ) &
}

stop() {
  alive "$state/keeper.pid" && kill "$(cat "$state/keeper.pid")" 2>/dev/null
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  alive "$state/xvfb.pid" && kill "$(cat "$state/xvfb.pid")" 2>/dev/null
  rm -f "$state/keeper.pid" "$state/xvfb.pid" "$state/display"
}

start() {
  mkdir -p "$state"
  exec 9>"$state/lock"
  flock 9  # one caller sets up; parallel tests wait for it
  if ! alive "$state/xvfb.pid"; then
    for number in $(seq 90 140); do
      [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]] && continue
      detached Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp -noreset
      echo $! >"$state/xvfb.pid"
      for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$number ]] && break; sleep 0.1; done
      echo ":$number" >"$state/display"
      break
    done
  fi
  export DISPLAY=$(cat "$state/display")
  if ! alive "$state/keeper.pid"; then
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      detached $wine wineboot -i
      wait $! || true
    fi
    # The idle process keeps the Wine server, and all it started, alive between tests.
    detached $wine cmd /c "ping -n 1000000 127.0.0.1 >nul"
    echo $! >"$state/keeper.pid"
  fi
  exec 9>&-
}

case ${1:-} in
  --stop) stop ;;
  --start) start ;;
  *) start && exec $wine "$@" ;;
esac
