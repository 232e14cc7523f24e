#!/usr/bin/env bash
# The launcher as installed, started from another working directory: the
# window must list the folder it was handed (or the folder of a file, or the
# home folder without an argument); without a display the program says so. A
# probe style plugin reads the real window's file list (list_probe.cpp).
#
#   check_launcher.sh <build dir> <probe plugin dir>
set -euo pipefail
build=$1 plugins=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/usr" >/dev/null
launcher=$tmp/usr/bin/quill-renamer-open

folder() {
  mkdir -p "$1"
  shift
  for f in "$@"; do : >"$f"; done
}
scans="$tmp/scans 2024"
folder "$scans" "$scans/a_12_b_3.jpg" "$scans/b.tif" "$scans/notes.txt" "$scans/memo2.txt" "$scans/memo3.txt"
home="$tmp/home"
folder "$home" "$home/c_1.jpg" "$home/memo2.txt" "$home/memo3.txt"

failed=0
# open <expected lines, one a line> -- <launcher arguments>
open() {
  local expected=$1
  shift
  rm -f "$tmp/seen"
  local status=0
  (cd / && HOME=$home QT_PLUGIN_PATH=$plugins QT_STYLE_OVERRIDE=quillprobe QUILL_PROBE_OUT=$tmp/seen \
     QT_QPA_PLATFORM=offscreen timeout 60 "$launcher" "$@") || status=$?
  local seen
  seen=$(cat "$tmp/seen" 2>/dev/null || echo "(nothing seen)")
  if [ $status -ne 0 ] || [ "$seen" != "$expected" ]; then
    echo "FAIL: quill-renamer-open $* (status $status)"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$seen") || true
    failed=1
  else
    echo "ok: quill-renamer-open $*"
  fi
}

open "cwd: $scans
a_12_b_3.jpg
b.tif" "$scans"
open "cwd: $scans
a_12_b_3.jpg
b.tif" "$scans/b.tif"
open "cwd: $home
c_1.jpg"

# A folder that is not there starts nothing.
status=0
message=$(cd / && timeout 60 "$launcher" "$tmp/gone" 2>&1) || status=$?
if [ $status -ne 1 ] || [ "$message" != "quill-renamer-open: cannot open the folder $tmp/gone" ]; then
  echo "FAIL: a missing folder gave status $status: $message"
  failed=1
else
  echo "ok: a missing folder is refused"
fi
# Without a display: one line that says so, in English and Russian, and status 1.
status=0
message=$(cd "$scans" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 "$launcher" 2>&1) ||
  status=$?
if [ $status -ne 1 ] || [ "$(wc -l <<<"$message")" -ne 1 ] ||
  ! grep -q 'no display to show the window on .*нет дисплея для окна' <<<"$message"; then
  echo "FAIL: without a display, status $status: $message"
  failed=1
else
  echo "ok: without a display: $message"
fi
exit $failed
