#!/usr/bin/env bash
# Runs screen_reader.py: the program as a native Wayland client of a headless
# weston, in a session bus of its own that starts the accessibility bus on
# demand. Skipped (77) where weston, the bus or pyatspi are missing, except in
# CI (CI=true), where scripts/deps.sh --ci installs them.
#
#   screen_reader.sh <program>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing() {
  echo "$1 is not installed (scripts/deps.sh --ci installs it)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
command -v weston >/dev/null || missing weston
command -v dbus-run-session >/dev/null || missing dbus-run-session
# pyatspi is Debian's, for the system's Python.
py=
for p in /usr/bin/python3 python3; do
  "$p" -c 'import pyatspi' 2>/dev/null && { py=$p; break; }
done
[ -n "$py" ] || missing python3-pyatspi
exec bash "$here/../../scripts/with-weston.sh" dbus-run-session -- "$py" "$here/screen_reader.py" "$1"
