#!/usr/bin/env bash
# Runs window_manager.py: the program on a slow folder (the passthrough file
# system) under Xvfb with openbox, closed by wmctrl and by Alt+F4, clicked by
# xdotool, and driven through the accessibility bus (AT-SPI) of a session bus
# of its own.
# Skipped (77) where a tool is missing, except in CI (CI=true), where
# scripts/deps.sh --ci installs them.
#
#   window_manager.sh <program> <passthrough file system>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/atspi.sh"
for tool in Xvfb openbox wmctrl xdotool dbus-run-session fusermount3; do
  command -v $tool >/dev/null || skip "$tool is not installed (scripts/deps.sh --ci installs it)"
done
[ -x "$2" ] || skip "the passthrough file system was not built (libfuse3-dev missing)"
[ -e /dev/fuse ] || skip "/dev/fuse is missing"
find_pyatspi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# A display of its own: Xvfb picks a free number and writes it to the pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 display <"$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$display
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
# openbox with its packaged settings (Alt+F4 closes the active window), not
# the user's; the journals of the program's renames in a folder of the run's.
mkdir "$work/config" "$work/state"
XDG_CONFIG_HOME=$work/config openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  wmctrl -m >/dev/null 2>&1 && break
  sleep 0.1
done
wmctrl -m >/dev/null 2>&1 || { cat "$work/openbox.log" "$work/xvfb.log" >&2; exit 1; }
# The first key sent through XTEST moves the server's keyboard to xdotool's
# device, which every client hears as a new key map: openbox takes its key
# bindings away and grabs them again, and a key pressed meanwhile (Alt+F4)
# is lost. One key of no effect now, long before any that counts.
xdotool key shift
XDG_STATE_HOME=$work/state dbus-run-session -- "$py" "$here/window_manager.py" "$1" "$2"
