#!/usr/bin/env bash
# The package as a new user meets it, in two fresh Debian roots: in the first,
# which has only git and make, `make package` installs what it needs and
# writes the .deb; the second, which has none of the build tools, installs it
# with `apt-get install ./quill-renamer_*.deb` (apt pulls the Qt runtime),
# and the installed launcher opens a folder (offscreen): the probe style
# plugin of tests/package, built in the first root, reads the window's list.
#
#   scripts/check-package.sh <folder for the two roots>
#
# The roots are made with debootstrap (minbase) as <folder>/build and
# <folder>/run, each time afresh. Needs root, debootstrap and a Debian mirror.
#   MIRROR=...        the mirror (default http://deb.debian.org/debian)
#   SUITE=bookworm    the release
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 <folder for the roots>" >&2; exit 2; }
top=$(realpath -m "$1")
mirror=${MIRROR:-http://deb.debian.org/debian}
suite=${SUITE:-bookworm}
repo=$(cd "$(dirname "$0")/.." && pwd)

case "$top/" in
  "$repo"/*) echo "the roots must lie outside the repository" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }

build=$top/build run=$top/run
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; --i)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
mount_in() {
  mount -t proc proc "$1/proc" && mounted+=("$1/proc")
  mount -t sysfs sys "$1/sys" && mounted+=("$1/sys")
  mount --rbind /dev "$1/dev" && mount --make-rslave "$1/dev" && mounted+=("$1/dev")
  cp -f /etc/resolv.conf "$1/etc/resolv.conf" 2>/dev/null || true
}
in_root() {
  chroot "$1" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    TERM=dumb DEBIAN_FRONTEND=noninteractive bash -c "$2"
}

rm -rf "$build" "$run"
mkdir -p "$top"
echo "== two fresh $suite roots"
debootstrap --variant=minbase --include=git,make "$suite" "$build" "$mirror" >"$top/build.log" 2>&1 &
b=$!
debootstrap --variant=minbase "$suite" "$run" "$mirror" >"$top/run.log" 2>&1 || { tail "$top/run.log"; exit 1; }
wait $b || { tail "$top/build.log"; exit 1; }
mount_in "$build"
mount_in "$run"

# A clean copy of what is committed, as a clone would give.
mkdir -p "$build/src"
git -C "$repo" archive --format=tar --prefix=quill-renamer/ HEAD | tar -x -C "$build/src"

echo "== make package, in a root with only git and make"
in_root "$build" "cd /src/quill-renamer && time make package JOBS=${JOBS:-$(nproc)}"
debs=("$build"/src/quill-renamer/build/quill-renamer_*.deb)
[ -f "${debs[0]}" ] || { echo "make package wrote no .deb" >&2; exit 1; }
echo "wrote $(basename "${debs[0]}")"
in_root "$build" "cd /src/quill-renamer && cmake --build build --target quill_list_probe >/dev/null"
cp "${debs[0]}" "$run/root/"
mkdir -p "$run/opt/probe"
cp -R "$build/src/quill-renamer/build/tests/package/plugins/." "$run/opt/probe/"

echo "== apt-get install ./$(basename "${debs[0]}"), in a root without the build tools"
in_root "$run" "for t in g++ c++ cmake make git cpack; do command -v \$t && exit 1; done; true" ||
  { echo "the second root has build tools" >&2; exit 1; }
in_root "$run" "apt-get update -qq && apt-get install -y -q ./root/quill-renamer_*.deb" | grep -E '^(Setting up|The following|[0-9]+ upgraded)'

echo "== quill-renamer-open on a folder, from /"
in_root "$run" 'mkdir -p /root/scans && cd /root/scans && : >a_12_b_3.jpg && : >ucheta_045_7.jpg && : >notes.txt &&
  printf "ucheta\r\n" >memo2.txt && printf "list_ucheta\r\n" >memo3.txt'
in_root "$run" 'cd / && QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/opt/probe QT_STYLE_OVERRIDE=quillprobe \
  QUILL_PROBE_OUT=/tmp/seen timeout 60 quill-renamer-open /root/scans 2>/dev/null'
seen=$(cat "$run/tmp/seen")
printf '%s\n' "$seen"
expected=$'cwd: /root/scans\na_12_b_3.jpg\nucheta_045_7.jpg'
[ "$seen" = "$expected" ] || { echo "the window did not list the folder" >&2; exit 1; }
echo "Debian $suite: make package wrote the .deb, apt installed it with the Qt runtime, the program listed the folder"
