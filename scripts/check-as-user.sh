#!/usr/bin/env bash
# The tree as most people and Debian's build daemons meet it, run by root
# (CI) for two ordinary users it makes (quill-ci-1, quill-ci-2), each with a
# clone of the committed tree of its own:
# - quill-ci-1 runs `make test` (the whole suite, with CI=true);
# - quill-ci-1 (umask 022) and quill-ci-2 (umask 002, a clone made under it:
#   its files group-writable) each run `make package` without the tests, in
#   two folders at two times: the .dsc, both tarballs and both .debs must be
#   the same bytes;
# - quill-ci-1 builds the .debs again from that .dsc as a build daemon does:
#   dpkg-source -x, then dpkg-buildpackage with HOME unset and the tests on;
#   the .debs are the same bytes again.
#
#   scripts/check-as-user.sh        (as root)
#   JOBS=n   parallel jobs of each of the three builds (default: a third of
#            the processors each)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "needs root (it makes the users)" >&2; exit 2; }
jobs=${JOBS:-$(($(nproc) / 3 > 0 ? $(nproc) / 3 : 1))}

for u in quill-ci-1 quill-ci-2; do
  id "$u" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$u"
done
# Debian's udev rule opens /dev/fuse to every user (0666), so a user mounts
# the tests' FUSE file systems; a root without udev (a container) may have
# it 0600.
[ -c /dev/fuse ] && chmod 0666 /dev/fuse

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
chmod 755 "$top"
mkdir "$top/one" "$top/two"
chown quill-ci-1: "$top/one"
chown quill-ci-2: "$top/two"

# as <user> <umask> <command>: the command by bash as the user, in a clean
# environment with a home (HOME=- for none), LANG=C.UTF-8.
as() {
  local user=$1 mask=$2 command=$3 home
  home=$(getent passwd "$user" | cut -d: -f6)
  local env=(PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=dumb CI="${CI:-}")
  [ "${HOME_UNSET:-}" = yes ] || env+=(HOME="$home")
  # (from a folder the user may enter: the repository's may not be one)
  (cd "$top" && runuser -u "$user" -- env -i "${env[@]}" bash -c "umask $mask && $command")
}

# The users clone a copy of the repository's history that they may read
# (the repository itself may lie in a folder only root may enter).
git clone -q --bare --no-local "$repo" "$top/origin.git"
chmod -R a+rX "$top/origin.git"
as quill-ci-1 022 "git config --global --add safe.directory '$top/origin.git' && git clone -q '$top/origin.git' '$top/one/quill-renamer'"
as quill-ci-2 002 "git config --global --add safe.directory '$top/origin.git' && git clone -q '$top/origin.git' '$top/two/quill-renamer'"

version=$(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
names=("quill-renamer_$version.dsc" "quill-renamer_${version%-*}.orig.tar.xz"
       "quill-renamer_$version.debian.tar.xz" "quill-renamer_${version}_$arch.deb"
       "quill-renamer-dbgsym_${version}_$arch.deb")

# The suite as a user, and the two source packages, at once.
start=$(date +%s)
as quill-ci-1 022 "cd '$top/one/quill-renamer' && make test BUILD=build-user JOBS=$jobs CMAKE_FLAGS=-DQUILL_WERROR=ON" \
  >"$top/test.log" 2>&1 &
tests=$!
as quill-ci-1 022 "cd '$top/one/quill-renamer' && DEB_BUILD_OPTIONS=nocheck make package BUILD=build-deb JOBS=$jobs" \
  >"$top/package-1.log" 2>&1 &
one=$!
sleep 2 # another second in the packages' own times
as quill-ci-2 002 "cd '$top/two/quill-renamer' && DEB_BUILD_OPTIONS=nocheck make package BUILD=build-deb JOBS=$jobs" \
  >"$top/package-2.log" 2>&1 &
two=$!
failed=0
wait $one || { tail -n 40 "$top/package-1.log"; echo "CI: make package as quill-ci-1 failed" >&2; failed=1; }
wait $two || { tail -n 40 "$top/package-2.log"; echo "CI: make package as quill-ci-2 failed" >&2; failed=1; }
[ $failed -eq 0 ] || exit 1
echo "== two users, umasks 022 and 002, two folders: the source and binary packages ($(($(date +%s) - start)) s)"
a=$top/one/quill-renamer/build-deb b=$top/two/quill-renamer/build-deb
for f in "${names[@]}"; do
  cmp "$a/$f" "$b/$f" || { echo "CI: $f differs between the two users' builds" >&2; failed=1; }
  echo "  $(sha256sum <"$a/$f" | cut -c1-64)  $(stat -c %s "$a/$f") B  $f"
done
[ $failed -eq 0 ] || exit 1

# A build daemon's build of that .dsc: no HOME, the tests on.
mkdir "$top/one/daemon"
chown quill-ci-1: "$top/one/daemon"
start=$(date +%s)
HOME_UNSET=yes CI='' as quill-ci-1 022 "cd '$top/one/daemon' && dpkg-source -x '$a/${names[0]}' src >/dev/null &&
  cd src && DEB_BUILD_OPTIONS=parallel=$jobs dpkg-buildpackage -us -uc -b" >"$top/daemon.log" 2>&1 ||
  { tail -n 60 "$top/daemon.log"; echo "CI: the build daemon's build failed" >&2; exit 1; }
echo "== the .dsc built as a build daemon does, HOME unset, the tests run ($(($(date +%s) - start)) s)"
for f in "${names[@]:3}"; do
  cmp "$a/$f" "$top/one/daemon/$f" || { echo "CI: $f differs from the build daemon's" >&2; failed=1; }
done
[ $failed -eq 0 ] || exit 1

wait $tests || { cat "$top/test.log"; echo "CI: make test as the user quill-ci-1 failed" >&2; exit 1; }
grep -E '^(Skipped |[0-9]+% tests passed|Total Test time)' "$top/test.log" || true
echo "== make test as quill-ci-1 passed"
