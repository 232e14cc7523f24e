#!/usr/bin/env bash
# `make package`: the Debian source and binary packages, built by
# dpkg-buildpackage from debian/. dpkg-buildpackage writes its results beside
# the source folder, so the tree is copied into the build folder first and the
# .deb, the -dbgsym .deb, the .dsc, the source tarballs, the .buildinfo and the
# .changes land in the build folder itself; nothing is written outside it.
#
#   scripts/package.sh <build dir>
#   JOBS=n                     parallel jobs (default: all processors)
#   DEB_BUILD_OPTIONS=nocheck  without building and running the tests
# Then tests/package/check_package.sh checks them, lintian included.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
bash scripts/deps.sh --package

mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
src=$out/quill-renamer-$upstream
rm -rf "$src"
rm -f "$out"/quill-renamer_"$upstream"[-._]* "$out"/quill-renamer-dbgsym_"$upstream"[-._]*

# The files git knows of, as they are in the working tree (a change not yet
# committed goes in too), dated as the changelog's last entry: the source
# tarball and the packages are the same bytes from the same tree.
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build*' -cf - . | tar -xf - -C "$src"
fi
epoch=$(dpkg-parsechangelog -S Timestamp)
# The modes as git keeps them, whatever the umask and the clone's own modes
# (a checkout under umask 002 makes them group-writable): folders 755, files
# 755 where executable, else 644.
find "$src" -type d -exec chmod 755 {} +
find "$src" -type f -perm /111 -exec chmod 755 {} +
find "$src" -type f ! -perm /111 -exec chmod 644 {} +
find "$src" -exec touch -h -d "@$epoch" {} +
# The upstream tarball: the same tree without debian/, and one compressor's
# thread (xz 5.6 on splits the stream by the count of processors).
tar -C "$out" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
  --exclude="quill-renamer-$upstream/debian" -cf - "quill-renamer-$upstream" |
  xz -6 -T1 >"$out/quill-renamer_$upstream.orig.tar.xz"

jobs=${JOBS:-$(nproc)}
(cd "$src" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs" \
  dpkg-buildpackage -us -uc)
rm -rf "$src"
echo "== in $out:"
(cd "$out" && ls -1 quill-renamer_"$upstream"[-._]* quill-renamer-dbgsym_"$upstream"[-._]*)
echo "== the packages checked"
bash tests/package/check_package.sh "$out" "$repo" io.github.quill_renamer.quill_renamer
