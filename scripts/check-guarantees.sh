#!/usr/bin/env bash
# Every test that docs/guarantees.md names is there: each file or folder of
# tests/ the page mentions exists, and each function a bullet lists after
# its file ("- `tests/unit/tst_x.cpp`: `a` (what it covers), `b`") is a test
# function of that file. Run by ctest (guarantees_named), so by CI too.
#
#   scripts/check-guarantees.sh [source dir]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
page=docs/guarantees.md
[ -f "$page" ] || { echo "check-guarantees: $page is missing" >&2; exit 1; }
missing=0

# The files and folders of tests/ named anywhere on the page.
while IFS= read -r path; do
  if [ ! -e "$path" ]; then
    echo "check-guarantees: $page names $path, which is not there" >&2
    missing=$((missing + 1))
  fi
done < <(grep -o '`tests/[^`]*`' "$page" | tr -d '`' | sort -u)

# One line per bullet that starts with a file of tests/, its continuation
# lines joined to it.
bullets=$(awk '
  /^- `tests\// { if (b != "") print b; b = $0; next }
  /^  / && b != "" { b = b " " substr($0, 3); next }
  { if (b != "") print b; b = "" }
  END { if (b != "") print b }' "$page")
[ -n "$bullets" ] || { echo "check-guarantees: $page lists no test" >&2; exit 1; }

checked=0
while IFS= read -r bullet; do
  file=$(printf '%s\n' "$bullet" | sed -E 's/^- `([^`]*)`.*/\1/')
  case $file in *.cpp) ;; *) continue ;; esac
  [ -f "$file" ] || continue # told above
  # The names, without what the parentheses say about them.
  names=$(printf '%s\n' "$bullet" | sed -E 's/^- `[^`]*`:?//')
  while [[ $names == *"("* ]]; do
    stripped=$(printf '%s\n' "$names" | sed -E 's/\([^()]*\)//g')
    [ "$stripped" = "$names" ] && break
    names=$stripped
  done
  for name in $(printf '%s\n' "$names" | grep -o '`[^`]*`' | tr -d '`'); do
    checked=$((checked + 1))
    if ! grep -Eq "void ([A-Za-z_][A-Za-z0-9_]*::)?$name\(\)" "$file"; then
      echo "check-guarantees: $page names $name of $file, which has no such test function" >&2
      missing=$((missing + 1))
    fi
  done
done <<<"$bullets"

if [ "$missing" -gt 0 ]; then
  echo "check-guarantees: $missing name(s) of $page not found" >&2
  exit 1
fi
echo "check-guarantees: the $checked test functions $page names are all there"
