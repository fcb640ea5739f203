#!/usr/bin/env bash
# Starts the built program. Without a graphical display (a server, a container, CI) it
# starts a private Xvfb first and says so; without a session bus it starts one for the tray.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program="$root/build/release/nimbrel"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$display_file"' EXIT
  trap 'exit 130' INT TERM
  for _ in $(seq 100); do
    number=$(cat "$display_file")
    [[ -n "$number" ]] && break
    sleep 0.1
  done
  [[ -n "$number" ]] || { echo "run: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
  echo "run: no display found; started a private Xvfb on $DISPLAY (the window is not visible" \
       "on any screen; stop with Ctrl+C)." >&2
fi

if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- "$program" "$@"
else
  "$program" "$@"
fi
