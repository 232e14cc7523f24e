#!/usr/bin/env bash
# Runs `make run` (the window for ten seconds, on an X display), then
# `make test` twice (the second time with nothing to install or build) in a
# fresh Debian 13 root that has only git, make and sudo, as a new user on
# Debian 13 would: an ordinary user with sudo, not root. Each step is timed.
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
  lap "debootstrap $suite"
fi
grep -q "VERSION_CODENAME=$suite" "$root/etc/os-release" ||
  { echo "$root holds another release than $suite" >&2; exit 1; }
mount_in "$root"
copy_tree "$root"
add_user "$root"
jobs=${JOBS:-$(nproc)}

echo "== $(grep PRETTY_NAME "$root/etc/os-release" | cut -d= -f2), as an ordinary user"
# The X display make run opens the window on stands in for a desktop's.
in_root "$root" "apt-get update -qq && apt-get install -y -qq --no-install-recommends xvfb xauth >/dev/null"
lap "apt-get install xvfb xauth (the display)"

# make run first, as a user trying the program does: it installs the
# packages, builds the program and starts it in the demo folder (which
# run.sh makes just before it starts the program). Still running ten seconds
# later is the window up.
echo "== make run, on Xvfb"
as_user "$root" "cd /src/quill-renamer && rm -rf build/demo &&
  { setsid xvfb-run -a -s '-screen 0 1024x768x24' make run JOBS=$jobs & } && pid=\$! &&
  until [ -d build/demo ]; do kill -0 \$pid 2>/dev/null || { wait \$pid; exit 1; }; sleep 0.2; done &&
  echo 'the program started' && sleep 10 &&
  { kill -0 \$pid 2>/dev/null || { echo 'make run ended before ten seconds' >&2; exit 1; }; } &&
  kill -- -\$pid && { wait \$pid || true; }"
lap "make run (packages, the program's build, ten seconds of the window)"

echo "== make test"
as_user "$root" "cd /src/quill-renamer && make test JOBS=$jobs"
lap "make test (the rest of the build, the tests)"

# With everything installed and built, make test goes straight to the tests:
# no apt, no sudo.
echo "== make test again"
again=$(as_user "$root" "cd /src/quill-renamer && make test JOBS=$jobs" 2>&1) ||
  { printf '%s\n' "$again" >&2; exit 1; }
lap "make test again (the tests only)"
if grep '^Installing:' <<<"$again"; then
  echo "the second make test ran apt" >&2
  exit 1
fi
grep -E 'tests passed|Total Test time' <<<"$again"
laps_report
echo "Debian $suite: as an ordinary user, make run started the program, make test passed" \
  "(the second time with nothing to install)"
