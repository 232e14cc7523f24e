#!/usr/bin/env bash
# Draws the two sample scans that `make run` puts into its demo folder, so the
# page window (F3) has pages to show there: scripts/demo/page.jpg, a grey
# JPEG page of a form, and scripts/demo/pages.tif, a two-page black-and-white
# TIFF (Group 4) as office scanners write. Needs ImageMagick and DejaVu fonts
# (scripts/deps.sh --screenshot). The committed pictures come from it:
#
#   bash scripts/demo-scans.sh
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/demo
mkdir -p "$out"
font=/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
bold=/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf

# page <title> <number> <background> <file>: an A4 page at 75 dpi, its
# heading, a few lines of a form and a signature line.
page() {
  local text=() rules=() y=190
  for label in "Фамилия" "Имя, отчество" "Дата рождения" "Место жительства" "Основание" "Примечание"; do
    text+=(-annotate "+60+$y" "$label:")
    rules+=(-draw "line 230,$((y + 3)) 560,$((y + 3))")
    y=$((y + 48))
  done
  convert -size 620x877 "xc:$3" -fill black -stroke none \
    -font "$bold" -pointsize 24 -gravity north -annotate +0+70 "$1" \
    -font "$font" -pointsize 16 -annotate +0+110 "№ $2" -gravity northwest \
    -pointsize 15 "${text[@]}" -pointsize 13 -annotate +60+780 "подпись" \
    -fill none -stroke black -strokewidth 1 "${rules[@]}" \
    -draw "line 60,760 250,760" -draw "rectangle 420,700 560,790" "$4"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
page "Учётная карточка" 17 "#f1efe8" "$tmp/page.png"
convert "$tmp/page.png" -colorspace Gray -seed 17 -attenuate 0.15 +noise Gaussian -blur 0x0.5 \
  -strip -quality 55 -sampling-factor 1x1 "$out/page.jpg"
page "Заверительный лист" 5 white "$tmp/1.png"
page "Заверительный лист (оборот)" 5 white "$tmp/2.png"
convert "$tmp/1.png" "$tmp/2.png" -colorspace Gray -threshold 60% -type Bilevel -strip \
  -compress Group4 "$out/pages.tif"
ls -l "$out"
