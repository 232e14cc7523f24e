#!/usr/bin/env bash
# Runs screen_reader.py: the program as a native Wayland client of a headless
# weston, in a session bus of its own that starts the accessibility bus on
# demand. Skipped (77) where weston, the bus or pyatspi are missing, except in
# CI (CI=true), where scripts/deps.sh --ci installs them.
#
#   screen_reader.sh <program>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/atspi.sh"
for tool in weston dbus-run-session; do
  command -v $tool >/dev/null || skip "$tool is not installed (scripts/deps.sh --ci installs it)"
done
find_pyatspi
exec bash "$here/../../scripts/with-weston.sh" dbus-run-session -- "$py" "$here/screen_reader.py" "$1"
