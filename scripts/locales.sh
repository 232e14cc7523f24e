#!/usr/bin/env bash
# Compiles the locales the tests and benchmarks sort under into a folder of
# their own, so that they need not be installed on the machine:
#
#   scripts/locales.sh <folder> [locale...]   (default en_US.UTF-8 ru_RU.UTF-8 ru_RU.CP1251)
#
# Programs then find them with LOCPATH=<folder> (glibc still finds C.UTF-8).
# A locale that glibc already loads from the folder is left as it is. Exits 0
# when every locale loads, 77 (a skip for ctest) when one cannot be compiled:
# localedef and the locale sources come with Debian's locales package.
set -euo pipefail
dir=$1
shift
[ $# -gt 0 ] || set -- en_US.UTF-8 ru_RU.UTF-8 ru_RU.CP1251
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# Whether glibc can load the locale from the folder.
loads() {
  [ -z "$(LOCPATH="$dir" LC_ALL="$1" locale 2>&1 >/dev/null)" ]
}

missing=()
for loc in "$@"; do
  loads "$loc" && continue
  lang=${loc%%.*}
  charset=${loc#*.}
  [ "$charset" = "$loc" ] && charset=UTF-8
  # localedef warns about the sources' own details and may exit 1 after
  # writing a usable locale; whether it loads is what counts.
  localedef -i "$lang" -f "$charset" "$dir/$loc" >/dev/null 2>&1 || true
  if loads "$loc"; then
    echo "compiled locale $loc into $dir"
  else
    missing+=("$loc")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "locales not available (no localedef or locale sources): ${missing[*]}" >&2
  exit 77
fi
