# Sourced by the checks that run in fresh Debian roots (check-debian13.sh,
# check-package.sh): the refusals, a root made by debootstrap, /proc, /sys and
# /dev mounted into it (taken down when the script ends), a command run in it
# with a clean environment, the committed tree copied into it as a clone
# would give it, and each step's time.
#   MIRROR=...  the mirror (default http://deb.debian.org/debian)
mirror=${MIRROR:-http://deb.debian.org/debian}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# fresh_root_folder <what the argument is> "$@": the one argument, as an
# absolute path in $folder; only as root, with debootstrap, outside the
# repository.
fresh_root_folder() {
  [ $# -eq 2 ] || { echo "usage: $0 <$1>" >&2; exit 2; }
  folder=$(realpath -m "$2")
  case "$folder/" in
    "$repo"/*) echo "the roots must lie outside the repository" >&2; exit 2 ;;
  esac
  [ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
  command -v debootstrap >/dev/null || { echo "needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }
}

# make_root <suite> <folder> <log> [packages, comma-separated]: a minimal root.
make_root() {
  mkdir -p "$2"
  if ! debootstrap --variant=minbase ${4:+--include=$4} "$1" "$2" "$mirror" >"$3" 2>&1; then
    tail "$3" >&2
    return 1
  fi
}

mounted=()
unmount_roots() {
  for ((i = ${#mounted[@]} - 1; i >= 0; --i)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap unmount_roots EXIT

# mount_in <root>: what programs in it expect, and the host's name servers.
mount_in() {
  local m
  for m in proc sys dev; do
    mountpoint -q "$1/$m" && continue
    case $m in
      proc) mount -t proc proc "$1/proc" ;;
      sys) mount -t sysfs sys "$1/sys" ;;
      dev) mount --rbind /dev "$1/dev" && mount --make-rslave "$1/dev" ;;
    esac
    mounted+=("$1/$m")
  done
  cp -f /etc/resolv.conf "$1/etc/resolv.conf" 2>/dev/null || true
}

# in_root <root> <command> [NAME=value...]: the command by bash, as root.
in_root() {
  local root=$1 command=$2
  shift 2
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    TERM=dumb DEBIAN_FRONTEND=noninteractive "$@" bash -c "$command"
}

# copy_tree <root>: the committed tree as /src/quill-renamer, afresh.
copy_tree() {
  rm -rf "$1/src/quill-renamer"
  mkdir -p "$1/src"
  git -C "$repo" archive --format=tar --prefix=quill-renamer/ HEAD | tar -x -C "$1/src"
}

# add_user <root>: an ordinary user "tester" with sudo (the root needs the
# sudo package), as most people set up their machine, owning the copied tree.
add_user() {
  chroot "$1" id tester >/dev/null 2>&1 || chroot "$1" useradd --create-home --shell /bin/bash tester
  echo 'tester ALL=(ALL) NOPASSWD: ALL' >"$1/etc/sudoers.d/tester"
  chmod 440 "$1/etc/sudoers.d/tester"
  [ ! -d "$1/src/quill-renamer" ] || chroot "$1" chown -R tester: /src/quill-renamer
}

# as_user <root> <command> [NAME=value...]: the command by bash, as tester.
as_user() {
  local root=$1 command=$2
  shift 2
  chroot "$root" /usr/sbin/runuser -u tester -- /usr/bin/env -i HOME=/home/tester USER=tester \
    PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=dumb "$@" bash -c "$command"
}

# lap <step>: the time since the last lap (or the start), said now and kept
# for laps_report.
laps=()
lap_start=$SECONDS
lap() {
  local line
  line=$(printf '%5d s  %s' $((SECONDS - lap_start)) "$1")
  echo "-- $line"
  laps+=("$line")
  lap_start=$SECONDS
}
laps_report() {
  echo "== times"
  printf '%s\n' "${laps[@]}"
}
