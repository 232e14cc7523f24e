#!/usr/bin/env bash
# make install's and make uninstall's script (scripts/install.sh) into a
# staging folder, twice over, under another prefix: the files go under
# DESTDIR/PREFIX, the binary stripped, the launcher's manual page a link; then
# uninstall leaves exactly the folders that were there before (an empty
# share/man among them).
#
#   check_install.sh <build dir> <source dir>
set -euo pipefail
build=$1 src=$2

. "$(dirname "$0")/common.sh"
need readelf
export QUILL_INSTALL_RECORD=$tmp
dest=$tmp/dest
mkdir -p "$dest/opt/quill/share/man"
before=$(cd "$dest" && find . | sort)

for round in 1 2; do
  DESTDIR=$dest bash "$src/scripts/install.sh" install "$build" /opt/quill >/dev/null
done
prefix=$dest/opt/quill
[ -x "$prefix/bin/quill-renamer" ] && [ -x "$prefix/bin/quill-renamer-open" ] || fail "no program in $prefix/bin"
if readelf -S "$prefix/bin/quill-renamer" | grep -Eq '\.debug_info|\.symtab'; then fail "the binary is not stripped"; fi
[ "$(readlink "$prefix/share/man/man1/quill-renamer-open.1.gz")" = quill-renamer.1.gz ] ||
  fail "the launcher's manual page is not a link to the program's"
[ -f "$prefix/share/applications/io.github.quill_renamer.quill_renamer.desktop" ] || fail "no desktop entry"
if find "$tmp" -path "$dest" -prune -o -path "$tmp/installed-*" -prune -o -type f -print | grep -q .; then
  fail "files were written outside DESTDIR"
fi

DESTDIR=$dest bash "$src/scripts/install.sh" uninstall "$build" >/dev/null
after=$(cd "$dest" && find . | sort)
if [ "$after" != "$before" ]; then
  fail "uninstall did not leave the staging folder as it was (< before, > after)"
  diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") || true
fi
status=0
bash "$src/scripts/install.sh" uninstall "$build" 2>/dev/null || status=$?
[ $status -ne 0 ] || fail "a second uninstall found something to remove"
[ $failed -eq 0 ] && echo "ok: install into DESTDIR/opt/quill and uninstall round-trip"
exit $failed
