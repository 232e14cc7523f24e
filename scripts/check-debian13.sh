#!/usr/bin/env bash
# Runs `make test` (and starts `make run` for a moment) in a fresh Debian 13
# root that has only git and make, as a new user on Debian 13 would.
#
#   scripts/check-debian13.sh <root folder>
#
# The root is made with debootstrap (minbase) when the folder is empty or
# missing, and reused otherwise; the repository's committed tree is copied into
# it afresh each time. Needs root, debootstrap and a Debian mirror.
#   MIRROR=...       the mirror (default http://deb.debian.org/debian)
#   SUITE=trixie     the release
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 <root folder>" >&2; exit 2; }
root=$(realpath -m "$1")
mirror=${MIRROR:-http://deb.debian.org/debian}
suite=${SUITE:-trixie}
repo=$(cd "$(dirname "$0")/.." && pwd)

case "$root/" in
  "$repo"/*) echo "the root must lie outside the repository" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }

if [ ! -x "$root/usr/bin/make" ] || [ ! -x "$root/usr/bin/git" ]; then
  mkdir -p "$root"
  debootstrap --variant=minbase --include=git,make "$suite" "$root" "$mirror"
fi
grep -q "VERSION_CODENAME=$suite" "$root/etc/os-release" ||
  { echo "$root holds another release than $suite" >&2; exit 1; }

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; --i)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
for m in proc sys dev; do
  mountpoint -q "$root/$m" && continue
  case $m in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    dev) mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" ;;
  esac
  mounted+=("$root/$m")
done
cp -f /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# A clean copy of what is committed, as a clone would give.
rm -rf "$root/src/quill-renamer"
mkdir -p "$root/src"
git -C "$repo" archive --format=tar --prefix=quill-renamer/ HEAD | tar -x -C "$root/src"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    TERM=dumb bash -c "cd /src/quill-renamer && $1"
}

echo "== $(grep PRETTY_NAME "$root/etc/os-release" | cut -d= -f2): make test"
in_root "make test JOBS=${JOBS:-$(nproc)}"

echo "== make run (offscreen, for five seconds)"
set +e
in_root "QT_QPA_PLATFORM=offscreen timeout 5 make run"
rc=$?
set -e
# timeout's 124 means the window was still up when the time ran out.
if [ $rc -ne 124 ]; then
  echo "make run ended with $rc before the time ran out" >&2
  exit 1
fi
echo "Debian $suite: make test passed, make run started the program"
