#!/usr/bin/env bash
# Starts the program in DIR, or in a demo folder of sample names under the build
# folder (two of them sample pages, the rest empty files).
set -euo pipefail
build=$1
dir=${2:-}
if [ -z "$dir" ]; then
  dir="$build/demo"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    for n in a_12_b_3.jpg ucheta_045_7.jpg photo.jpg img_0_8.jpg \
             Ucheta_1_2.jpg scan_1_2.tif clip_5.mp4 notes.txt; do
      : > "$dir/$n"
    done
    # Two sample pages for the page window (F3), drawn by scripts/demo-scans.sh.
    demo=$(cd "$(dirname "$0")" && pwd)/demo
    cp "$demo/page.jpg" "$dir/17-05-20 001.jpg"
    cp "$demo/pages.tif" "$dir/zaveritel ucheta 5.tif"
    printf 'ucheta\r\nzaveritel\r\n' > "$dir/memo2.txt"
    printf 'list_ucheta\r\nlist_zaveritel\r\n' > "$dir/memo3.txt"
  fi
fi
exe=$(cd "$build" && pwd)/quill-renamer
cd "$dir"
exec "$exe"
