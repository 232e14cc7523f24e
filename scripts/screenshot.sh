#!/usr/bin/env bash
# Saves docs/window.png: the window under Xvfb in the demo folder after a
# press of the preview button; then docs/out-of-date.png: the same window
# once "Отображать все файлы" lists other files, its preview made for the
# images. With --page, docs/page-window.png instead: the page window (F3)
# beside the main window after the preview, both framed by openbox on a
# 1920 x 1080 screen, as a user sees them, cut to the two windows.
#
#   scripts/screenshot.sh <build dir> [window.png] [out-of-date.png]
#   scripts/screenshot.sh <build dir> --page [page-window.png]
set -euo pipefail
build=$(cd "$1" && pwd)
page=
if [ "${2:-}" = --page ]; then
  page=${3:-docs/page-window.png}
  set -- "$1" "$page" ""
fi
out=${2:-docs/window.png}
# The second picture only when asked for, or with both names left out.
if [ $# -ge 3 ]; then stale=$3; elif [ $# -ge 2 ]; then stale=; else stale=docs/out-of-date.png; fi
mkdir -p "$(dirname "$out")"
[ -z "$stale" ] || mkdir -p "$(dirname "$stale")"
demo="$build/demo"
rm -rf "$demo"
display=:$((90 + RANDOM % 100))
screen=1600x1000
[ -z "$page" ] || screen=1920x1080
Xvfb "$display" -screen 0 ${screen}x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wm=
app=
trap 'kill $app $wm $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1
if [ -n "$page" ]; then
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
fi
# run.sh makes the demo folder and starts the program in it.
bash "$(dirname "$0")/run.sh" "$build" "" &
app=$!
for _ in $(seq 50); do
  win=$(xdotool search --name '^Quill renamer$' 2>/dev/null | head -n1 || true)
  [ -n "$win" ] && break
  sleep 0.2
done
[ -n "$win" ] || { echo "the window did not come up" >&2; exit 1; }
# Once the window manager has placed it.
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
# The preview button: left 520, top 72, 153 x 25 in the client area, in
# pixels of the layout, which QT_SCALE_FACTOR enlarges on the screen.
# Relative to the window: a window manager's frame moves the client area.
at() { awk -v v="$1" -v s="${QT_SCALE_FACTOR:-1}" 'BEGIN { printf "%d", v * s }'; }
xdotool mousemove --window "$win" "$(at 596)" "$(at 84)" click 1
sleep 0.5
xdotool mousemove --window "$win" "$(at 300)" "$(at 420)"
if [ -n "$page" ]; then
  xdotool key F3
  for _ in $(seq 50); do
    xdotool search --name ' — quill-renamer$' >/dev/null 2>&1 && break
    sleep 0.2
  done
  # The page decoded and drawn; the screen is black around the two frames.
  # 64 colours keep the scan's grain and the file small.
  sleep 1.5
  import -window root png:- | convert - -trim +repage +dither -colors 64 "PNG8:$out"
  echo "saved $out"
  exit 0
fi
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "saved $out"
[ -n "$stale" ] || exit 0
# The show-all check box: left 8, top 376, 153 x 22.
xdotool mousemove --window "$win" "$(at 20)" "$(at 387)" click 1
sleep 0.5
xdotool mousemove --window "$win" "$(at 300)" "$(at 420)"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$stale"
echo "saved $stale"
