#!/usr/bin/env bash
# The packages `make package` wrote, as apt and a Debian packager see them:
# lintian on the .changes, the .deb and the -dbgsym .deb says nothing (the
# tags debian/*lintian-overrides name are the only ones let by, each with its
# reason there); the control fields; every file of the .deb and nothing else;
# a stripped binary whose debug information is in the -dbgsym package under
# its build id; icons of the sizes their folders say; the version in the
# manual page and the metainfo; the launcher's manual page a link.
#
#   check_package.sh <folder with the packages> <source dir> <app id>
set -euo pipefail
out=$1 src=$2 id=$3

. "$(dirname "$0")/common.sh"
need dpkg-deb dpkg-parsechangelog file readelf lintian

full=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
version=${full%-*}
arch=$(dpkg --print-architecture)
deb=$out/quill-renamer_${full}_$arch.deb
dbgsym=$out/quill-renamer-dbgsym_${full}_$arch.deb
changes=$out/quill-renamer_${full}_$arch.changes
for f in "$deb" "$dbgsym" "$changes" "$out/quill-renamer_$full.dsc"; do
  [ -f "$f" ] || { echo "FAIL: no $(basename "$f") in $out"; exit 1; }
done
echo "package: $(basename "$deb")"

# lintian as strict as it goes (--info adds each tag's explanation, the N:
# lines); it warns on its own when run as root. Debian 13's lintian (2.117 on)
# has one tag, an info, that cannot go while the same source also builds on
# Debian 12: out-of-date-standards-version (4.6.2 is the newest that Debian
# 12's lintian knows; a newer one is a warning there). Only that is let by,
# and only there.
let_by='^no tag is let by here$'
if dpkg --compare-versions "$(lintian --version | grep -o '[0-9][0-9.]*' | head -n1)" ge 2.117; then
  let_by='^I: quill-renamer source: out-of-date-standards-version 4\.6\.2 '
fi
report=$(lintian --pedantic --info --display-info "$changes" "$deb" "$dbgsym" 2>&1 |
  grep -v '^running with root privileges is not recommended!$' || true)
tags=$(grep -vE '^N:' <<<"$report" | grep -vE "$let_by" || true)
if [ -n "$tags" ]; then
  fail "lintian:"
  printf '%s\n' "$report"
else
  echo "ok: lintian --pedantic --info on the .changes, the .deb and the -dbgsym .deb"
  grep -E "$let_by" <<<"$report" | sed 's/^/  let by: /' || true
fi

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quill-renamer ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$full" ] || fail "Version: $(field Version), not $full"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is not 'name <address>': $(field Maintainer)"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description"
depends=$(field Depends)
# Computed by dpkg-shlibdeps from the binary (libjpeg-turbo and libtiff decode
# the page window's scans), plus the platform plugins and the font the window
# is laid out for.
depended=$(sed 's/, */\n/g' <<<"$depends" | awk '{ print $1 }')
# (Debian 13 names the Qt Core library libqt6core6t64, after its 64-bit time_t.)
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6 libc6 libjpeg62-turbo libtiff6 qt6-qpa-plugins; do
  grep -Eqx "${lib//+/\\+}(t64)?" <<<"$depended" || fail "Depends does not name $lib: $depends"
done
# Liberation 2 is fonts-liberation from Debian 13 on, fonts-liberation2 before.
grep -qF "fonts-liberation (>= 1:2.1) | fonts-liberation2" <<<"$depends" ||
  fail "Depends does not name Liberation 2: $depends"
[ "$(field Recommends)" = qt6-wayland ] || fail "Recommends: $(field Recommends)"

# Every file of the package, and nothing more.
expected=(
  ./usr/bin/quill-renamer
  ./usr/bin/quill-renamer-open
  "./usr/share/applications/$id.desktop"
  "./usr/share/metainfo/$id.metainfo.xml"
  ./usr/share/man/man1/quill-renamer.1.gz
  "./usr/share/man/man1/quill-renamer-open.1.gz -> quill-renamer.1.gz"
  ./usr/share/doc/quill-renamer/README.md.gz
  ./usr/share/doc/quill-renamer/behaviour.md.gz
  ./usr/share/doc/quill-renamer/guarantees.md.gz
  ./usr/share/doc/quill-renamer/changelog.Debian.gz
  ./usr/share/doc/quill-renamer/copyright
  ./usr/share/lintian/overrides/quill-renamer
  ./usr/share/icons/hicolor/scalable/apps/quill-renamer.svg
)
sizes=(16 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("./usr/share/icons/hicolor/${s}x$s/apps/quill-renamer.png"); done
contents=$(dpkg-deb --contents "$deb")
actual=$(awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' <<<"$contents" | sort)
diff <(printf '%s\n' "${expected[@]}" | sort) <(printf '%s\n' "$actual") ||
  fail "the file list differs (< expected, > in the package)"
for exe in ./usr/bin/quill-renamer ./usr/bin/quill-renamer-open; do
  grep -Eq "^-rwxr-xr-x root/root .* $exe\$" <<<"$contents" || fail "$exe is not an executable owned by root"
done

root="$tmp/root"
dpkg-deb --extract "$deb" "$root"
binary="$root/usr/bin/quill-renamer"
if readelf -S "$binary" | grep -Eq '\.debug_info|\.symtab'; then fail "the binary is not stripped"; fi
for s in "${sizes[@]}"; do
  png="$root/usr/share/icons/hicolor/${s}x$s/apps/quill-renamer.png"
  file "$png" | grep -q "PNG image data, $s x $s," || fail "the ${s} px icon is $(file -b "$png")"
done
zcat "$root/usr/share/man/man1/quill-renamer.1.gz" | grep -q "^\.TH QUILL-RENAMER 1 .* \"quill-renamer $version\"" ||
  fail "the manual page does not name version $version"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo has no release entry for version $version"
grep -qx "Exec=quill-renamer-open %f" "$root/usr/share/applications/$id.desktop" ||
  fail "the desktop entry does not start the launcher with the folder"

# The debug information, found by the binary's build id.
build_id=$(readelf -n "$binary" | sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p')
[ "$(dpkg-deb --field "$dbgsym" Depends)" = "quill-renamer (= $full)" ] ||
  fail "the -dbgsym package does not depend on this version"
grep -Eq "^-rw-r--r-- root/root .* \./usr/lib/debug/\.build-id/${build_id:0:2}/${build_id:2}\.debug\$" \
  <<<"$(dpkg-deb --contents "$dbgsym")" || fail "the -dbgsym package has no debug file for build id $build_id"

[ $failed -eq 0 ] && echo "package ok"
exit $failed
