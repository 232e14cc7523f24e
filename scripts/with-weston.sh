#!/usr/bin/env bash
# Runs a command as a native Wayland client of a headless weston of its own,
# then stops that weston. Exits 77 (skipped) where weston is not installed.
#
#   scripts/with-weston.sh <command> [arguments...]
set -euo pipefail
command -v weston >/dev/null || { echo "weston is not installed: skipped"; exit 77; }
runtime=$(mktemp -d)
chmod 700 "$runtime"
socket=quill-$$
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" \
  --width=1280 --height=800 --idle-time=0 >"$runtime/weston.log" 2>&1 &
weston=$!
trap 'kill $weston 2>/dev/null || true; wait $weston 2>/dev/null || true; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do
  [ -S "$runtime/$socket" ] && break
  kill -0 $weston 2>/dev/null || { cat "$runtime/weston.log" >&2; exit 1; }
  sleep 0.1
done
[ -S "$runtime/$socket" ] || { echo "weston did not start" >&2; cat "$runtime/weston.log" >&2; exit 1; }
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland "$@"
