#!/usr/bin/env bash
# The window as the package's fonts draw it: fontconfig is shown only the font
# files of the font packages debian/control's Depends pulls in, and CheckBox1's
# caption must come out whole in Liberation Sans (tst_caption_fonts). Then the
# same with DejaVu Sans alone, where the caption is known to be clipped: the
# check must see that, or it has gone blind.
#
#   check_fonts.sh <tst_caption_fonts> <source dir>
set -euo pipefail
test_program=$1 src=$2

. "$(dirname "$0")/common.sh"
need dpkg-query

# The font packages the package depends on: of each alternative the first
# one installed in a version that satisfies it, and the font packages that one
# depends on in turn (Debian 13's fonts-liberation2 only pulls fonts-liberation).
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# satisfied <package> [<relation> <version>]
satisfied() {
  installed "$1" || return 1
  [ $# -eq 3 ] || return 0
  local op
  case $2 in '>=') op=ge ;; '<=') op=le ;; '>>') op=gt ;; '<<') op=lt ;; *) op=eq ;; esac
  dpkg --compare-versions "$(dpkg-query -W -f='${Version}' "$1")" "$op" "$3"
}
# The groups of alternatives among font packages, one a line.
font_groups() { sed 's/,/\n/g' <<<"$1" | grep -E '(^|[ |])fonts-' || true; }
control_depends=$(sed -n '/^Package: quill-renamer$/,/^$/p' "$src/debian/control" |
  sed -n '/^Depends:/,/^[A-Z][A-Za-z-]*:/p' | sed '$d' | tr '\n' ' ' | sed 's/^Depends://')
depends=()
pending=$(font_groups "$control_depends")
while [ -n "$pending" ]; do
  next=""
  while IFS= read -r group; do
    chosen=""
    while IFS= read -r alternative; do
      # "name (>= version)" as words: name, ">=", "version".
      read -r -a words <<<"$(tr -d '()' <<<"$alternative")"
      [ ${#words[@]} -gt 0 ] || continue
      if satisfied "${words[@]}"; then chosen=${words[0]}; break; fi
    done < <(tr '|' '\n' <<<"$group")
    if [ -z "$chosen" ]; then
      echo "SKIP: nothing satisfies $group (scripts/deps.sh installs it)"
      [ "${CI:-}" = true ] && exit 1
      exit 77
    fi
    [[ " ${depends[*]} " == *" $chosen "* ]] && continue
    depends+=("$chosen")
    next+=$(font_groups "$(dpkg-query -W -f='${Depends}' "$chosen")")$'\n'
  done <<<"$pending"
  pending=$(grep -v '^ *$' <<<"$next" || true)
done
[ ${#depends[@]} -gt 0 ] || { fail "debian/control's Depends names no font package"; exit 1; }

# Runs the test with only the font files of the given packages.
with_fonts() {
  local dir=$tmp/$1
  shift
  mkdir -p "$dir/fonts" "$dir/cache"
  local p
  for p in "$@"; do
    dpkg-query -L "$p" | grep -E '\.(ttf|otf|pfb)$' | while IFS= read -r f; do ln -sf "$f" "$dir/fonts/"; done
  done
  cat >"$dir/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$dir/fonts</dir>
  <cachedir>$dir/cache</cachedir>
</fontconfig>
CONF
  FONTCONFIG_FILE=$dir/fonts.conf QT_QPA_PLATFORM=offscreen "$test_program" 2>&1
}

echo "== only the fonts of ${depends[*]}"
if QUILL_EXPECT_FAMILY="Liberation Sans" with_fonts packaged "${depends[@]}"; then
  echo "ok: CheckBox1's caption is whole with the package's fonts"
else
  fail "CheckBox1's caption with the package's fonts (above)"
fi

echo "== only DejaVu Sans, which is wider"
if ! installed fonts-dejavu-core; then
  echo "SKIP: fonts-dejavu-core is not installed (scripts/deps.sh installs it)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
if QUILL_EXPECT_FAMILY="DejaVu Sans" with_fonts dejavu fonts-dejavu-core >"$tmp/dejavu.log"; then
  cat "$tmp/dejavu.log"
  fail "the caption in DejaVu Sans, known to be clipped, passed: the check sees no clipping"
else
  grep -E 'needs [0-9]+ px' "$tmp/dejavu.log" || { cat "$tmp/dejavu.log"; fail "the DejaVu run failed otherwise"; }
  echo "ok: the check sees the clipped caption in DejaVu Sans"
fi
exit $failed
