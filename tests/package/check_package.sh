#!/usr/bin/env bash
# Builds the Debian package into a scratch folder with cpack and checks it as
# apt would see it: the control fields, every file in it and nothing else,
# a stripped binary with its debug information in the -dbgsym package, icons
# of the sizes their folders say, and the version in the manual page and the
# metainfo.
#
#   check_package.sh <build dir> <version> <app id>
set -euo pipefail
build=$1 version=$2 id=$3

for tool in cpack dpkg-deb dpkg-shlibdeps file readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/deps.sh installs it)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

debs=("$out"/quill-renamer_"$version"_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no quill-renamer_${version}_*.deb in:"; ls "$out"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"
dpkg-deb --info "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quill-renamer ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is not 'name <address>': $(field Maintainer)"
description=$(field Description)
[ -n "$(head -n1 <<<"$description")" ] || fail "no short description"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description"
awk 'length > 80 { exit 1 }' <<<"$description" || fail "a description line longer than 80 characters"
depends=$(field Depends)
# Computed by dpkg-shlibdeps from the binary, plus the platform plugins.
depended=$(sed 's/, */\n/g' <<<"$depends" | awk '{ print $1 }')
# (Debian 13 names the Qt Core library libqt6core6t64, after its 64-bit time_t.)
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6 libc6 qt6-qpa-plugins; do
  grep -Eqx "${lib//+/\\+}(t64)?" <<<"$depended" || fail "Depends does not name $lib: $depends"
done

# Every file of the package, and nothing more.
expected=(
  ./usr/bin/quill-renamer
  ./usr/bin/quill-renamer-open
  "./usr/share/applications/$id.desktop"
  "./usr/share/metainfo/$id.metainfo.xml"
  ./usr/share/man/man1/quill-renamer.1.gz
  ./usr/share/man/man1/quill-renamer-open.1.gz
  ./usr/share/doc/quill-renamer/README.md
  ./usr/share/doc/quill-renamer/behaviour.md
  ./usr/share/doc/quill-renamer/copyright
  ./usr/share/icons/hicolor/scalable/apps/quill-renamer.svg
)
sizes=(16 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("./usr/share/icons/hicolor/${s}x$s/apps/quill-renamer.png"); done
contents=$(dpkg-deb --contents "$deb")
actual=$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sort)
diff <(printf '%s\n' "${expected[@]}" | sort) <(printf '%s\n' "$actual") ||
  fail "the file list differs (< expected, > in the package)"
for exe in ./usr/bin/quill-renamer ./usr/bin/quill-renamer-open; do
  grep -Eq "^-rwxr-xr-x root/root .* $exe\$" <<<"$contents" || fail "$exe is not an executable owned by root"
done

root="$out/root"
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
dbgsym=("$out"/quill-renamer-dbgsym_"$version"_*.ddeb)
if [ -f "${dbgsym[0]}" ]; then
  [ "$(dpkg-deb --field "${dbgsym[0]}" Depends)" = "quill-renamer (= $version)" ] ||
    fail "the -dbgsym package does not depend on this version"
  grep -q "usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug\$" <<<"$(dpkg-deb --contents "${dbgsym[0]}")" ||
    fail "the -dbgsym package has no debug file for build id $build_id"
else
  fail "no -dbgsym package"
fi

[ $failed -eq 0 ] && echo "package ok"
exit $failed
