#!/usr/bin/env bash
# Saves docs/window.png: the window under Xvfb in the demo folder after a
# press of the preview button; then docs/out-of-date.png: the same window
# once "Отображать все файлы" lists other files, its preview made for the
# images.
#
#   scripts/screenshot.sh <build dir> [window.png] [out-of-date.png]
set -euo pipefail
build=$(cd "$1" && pwd)
out=${2:-docs/window.png}
# The second picture only when asked for, or with both names left out.
if [ $# -ge 3 ]; then stale=$3; elif [ $# -ge 2 ]; then stale=; else stale=docs/out-of-date.png; fi
mkdir -p "$(dirname "$out")"
[ -z "$stale" ] || mkdir -p "$(dirname "$stale")"
demo="$build/demo"
rm -rf "$demo"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1
# run.sh makes the demo folder and starts the program in it.
bash "$(dirname "$0")/run.sh" "$build" "" &
app=$!
for _ in $(seq 50); do
  win=$(xdotool search --name '^Quill renamer$' 2>/dev/null | head -n1 || true)
  [ -n "$win" ] && break
  sleep 0.2
done
[ -n "$win" ] || { echo "the window did not come up" >&2; exit 1; }
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$win")"
# The preview button: left 520, top 72, 153 x 25 in the client area, in
# pixels of the layout, which QT_SCALE_FACTOR enlarges on the screen.
at() { awk -v v="$1" -v s="${QT_SCALE_FACTOR:-1}" 'BEGIN { printf "%d", v * s }'; }
xdotool mousemove $((X + $(at 596))) $((Y + $(at 84))) click 1
sleep 0.5
xdotool mousemove $((X + $(at 300))) $((Y + $(at 420)))
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "saved $out"
[ -n "$stale" ] || exit 0
# The show-all check box: left 8, top 376, 153 x 22.
xdotool mousemove $((X + $(at 20))) $((Y + $(at 387))) click 1
sleep 0.5
xdotool mousemove $((X + $(at 300))) $((Y + $(at 420)))
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$stale"
echo "saved $stale"
