#!/usr/bin/env bash
# `make install` and `make uninstall`. An install records in the build folder
# every file it wrote and every folder it had to make; uninstall removes those
# files, then those folders where they are empty (a folder that was there
# before, such as an empty share/man, stays).
#
#   scripts/install.sh install <build dir> <prefix>    (honours DESTDIR)
#   scripts/install.sh uninstall <build dir>
#   QUILL_INSTALL_RECORD=dir   where the record is kept (default: the build dir)
set -euo pipefail
action=$1 build=$2
record=${QUILL_INSTALL_RECORD:-$build}
files=$record/installed-files.txt dirs=$record/installed-folders.txt

case $action in
  install)
    prefix=$3
    case $prefix in /*) ;; *) echo "PREFIX must be an absolute path: $prefix" >&2; exit 2 ;; esac
    dest=${DESTDIR:+${DESTDIR%/}}$prefix
    # What the install will write, learnt from one into a scratch folder: the
    # folders among them that are not there yet are the ones it makes.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    DESTDIR= cmake --install "$build" --prefix "$scratch/p" >/dev/null
    (cd "$scratch/p" && find . -mindepth 1 -type d | sed 's|^\./||') |
      while IFS= read -r d; do
        [ -e "$dest/$d" ] || printf '%s\n' "$dest/$d"
      done >"$scratch/new"
    [ -e "$dest" ] || printf '%s\n' "$dest" >>"$scratch/new"
    # A path up to the prefix that is missing is made as well.
    p=$dest
    while p=$(dirname "$p") && [ "$p" != / ] && [ ! -e "$p" ]; do printf '%s\n' "$p" >>"$scratch/new"; done
    cmake --install "$build" --prefix "$prefix" --strip
    # Added to what earlier installs from this build folder wrote.
    touch "$files" "$dirs"
    # (cmake's manifest leaves DESTDIR out.)
    awk -v d="${DESTDIR:+${DESTDIR%/}}" '{ print d $0 }' "$build/install_manifest.txt" |
      sort -u - "$files" >"$scratch/files"
    sort -u "$scratch/new" "$dirs" >"$scratch/dirs"
    mv "$scratch/files" "$files"
    mv "$scratch/dirs" "$dirs"
    ;;
  uninstall)
    [ -f "$files" ] || { echo "nothing installed from $build (no $files)" >&2; exit 1; }
    while IFS= read -r f; do
      if [ -e "$f" ] || [ -L "$f" ]; then rm -f -- "$f" && echo "-- Removed: $f"; fi
    done <"$files"
    # The deepest folders first.
    if [ -f "$dirs" ]; then
      awk '{ print length($0) "\t" $0 }' "$dirs" | sort -rn | cut -f2- |
        while IFS= read -r d; do
          [ -d "$d" ] && rmdir -- "$d" 2>/dev/null && echo "-- Removed: $d/" || true
        done
    fi
    rm -f "$files" "$dirs"
    ;;
  *) echo "usage: $0 install <build dir> <prefix> | uninstall <build dir>" >&2; exit 2 ;;
esac
