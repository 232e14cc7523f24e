#!/usr/bin/env bash
# Runs `make test` (and starts `make run` for a moment, on an X display) in a
# fresh Debian 13 root that has only git, make and sudo, as a new user on
# Debian 13 would: an ordinary user with sudo, not root.
#
#   scripts/check-debian13.sh <root folder>
#
# The root is made with debootstrap (minbase) when the folder is empty or
# missing, and reused otherwise; the repository's committed tree is copied into
# it afresh each time. Needs root, debootstrap and a Debian mirror.
#   MIRROR=...       the mirror (default http://deb.debian.org/debian)
#   SUITE=trixie     the release
set -euo pipefail
. "$(dirname "$0")/fresh-root.sh"
fresh_root_folder "root folder" "$@"
root=$folder
suite=${SUITE:-trixie}

if [ ! -x "$root/usr/bin/make" ] || [ ! -x "$root/usr/bin/git" ] || [ ! -x "$root/usr/bin/sudo" ]; then
  make_root "$suite" "$root" "$root.log" git,make,sudo
fi
grep -q "VERSION_CODENAME=$suite" "$root/etc/os-release" ||
  { echo "$root holds another release than $suite" >&2; exit 1; }
mount_in "$root"
copy_tree "$root"
add_user "$root"

echo "== $(grep PRETTY_NAME "$root/etc/os-release" | cut -d= -f2): make test, as an ordinary user"
as_user "$root" "cd /src/quill-renamer && time make test JOBS=${JOBS:-$(nproc)}"

echo "== make run (on Xvfb, for ten seconds after the build)"
as_user "$root" "cd /src/quill-renamer && make program JOBS=${JOBS:-$(nproc)} >/dev/null"
in_root "$root" "apt-get install -y -qq --no-install-recommends xvfb xauth >/dev/null"
set +e
as_user "$root" "cd /src/quill-renamer && xvfb-run -a -s '-screen 0 1024x768x24' timeout 10 make run"
rc=$?
set -e
# timeout's 124 means the window was still up when the time ran out.
if [ $rc -ne 124 ]; then
  echo "make run ended with $rc before the time ran out" >&2
  exit 1
fi
echo "Debian $suite: as an ordinary user, make test passed, make run started the program"
