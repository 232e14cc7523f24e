#!/usr/bin/env bash
# The package as a new user and a Debian packager meet it, in two fresh Debian
# roots. In the first, which has only git, make and sudo, an ordinary user
# with sudo runs `make package`, which installs what it needs, builds the source and binary packages with dpkg-buildpackage
# (the tests run in it) and checks them, lintian included; then the
# package's autopkgtest runs there (`autopkgtest … -- null`). The second,
# which has none of the build tools, installs the .deb with
# `apt-get install ./…deb` (apt pulls the Qt runtime and the font); the
# installed launcher opens a folder on an X display (Xvfb): the probe style
# plugin of tests/package, built in the first root, reads the window's list
# and saves a picture of it as <folder>/window-<suite>.png. At the end
# `apt-get purge` must leave nothing of the package. Each step is timed.
#
#   scripts/check-package.sh <folder for the two roots>
#
# The roots are made with debootstrap (minbase) as <folder>/build and
# <folder>/run, each time afresh. Needs root, debootstrap and a Debian mirror.
#   MIRROR=...        the mirror (default http://deb.debian.org/debian)
#   SUITE=bookworm    the release
#   DEB_BUILD_OPTIONS=nocheck   handed to make package (the tests not run)
set -euo pipefail
. "$(dirname "$0")/fresh-root.sh"
fresh_root_folder "folder for the roots" "$@"
top=$folder
suite=${SUITE:-bookworm}

build=$top/build run=$top/run
rm -rf "$build" "$run"
mkdir -p "$top"
echo "== two fresh $suite roots"
make_root "$suite" "$build" "$top/build.log" git,make,sudo &
b=$!
make_root "$suite" "$run" "$top/run.log"
wait $b
lap "debootstrap $suite, twice"
mount_in "$build"
mount_in "$run"
copy_tree "$build"
add_user "$build"

echo "== make package as an ordinary user, in a root with only git, make and sudo"
as_user "$build" "cd /src/quill-renamer && export DEB_BUILD_OPTIONS='${DEB_BUILD_OPTIONS:-}' &&
  make package JOBS=${JOBS:-$(nproc)}"
lap "make package (packages, dpkg-buildpackage with the tests, lintian)"
debs=("$build"/src/quill-renamer/build/quill-renamer_*.deb)
[ -f "${debs[0]}" ] || { echo "make package wrote no .deb" >&2; exit 1; }
deb=$(basename "${debs[0]}")
echo "wrote $deb"

echo "== autopkgtest, in the same root"
in_root "$build" "apt-get install -y -qq --no-install-recommends autopkgtest >/dev/null &&
  cd /src/quill-renamer && autopkgtest build/$deb ./ -- null"
lap "autopkgtest (with its install)"

in_root "$build" "cd /src/quill-renamer && cmake -S . -B build/probe -DQUILL_BENCH=OFF >/dev/null &&
  cmake --build build/probe --target quill_list_probe >/dev/null"
cp "${debs[0]}" "$run/root/"
mkdir -p "$run/opt/probe"
cp -R "$build/src/quill-renamer/build/probe/tests/package/plugins/." "$run/opt/probe/"
lap "the probe style plugin's build"

echo "== apt-get install ./$deb, in a root without the build tools"
# The X server the window is shown on, before anything of the package.
in_root "$run" "apt-get update -qq && apt-get install -y -qq --no-install-recommends xvfb xauth >/dev/null"
in_root "$run" "for t in g++ c++ cmake make git; do command -v \$t && exit 1; done; true" ||
  { echo "the second root has build tools" >&2; exit 1; }
list_files() { in_root "$run" "find / -xdev \\( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /root \\
  -o -path /opt/probe -o -path /var/cache -o -path /var/log -o -path /var/lib/apt \\) -prune -o -print | sort"; }
list_files >"$top/before-install"
lap "apt-get install xvfb xauth (the display), the list of files"
in_root "$run" "apt-get install -y -q ./root/$deb" | grep -E '^(Setting up|The following|[0-9]+ upgraded)'
lap "apt-get install ./$deb (with the Qt runtime)"

echo "== quill-renamer-open on a folder, from /, on an X display"
in_root "$run" 'mkdir -p /root/scans && cd /root/scans && : >a_12_b_3.jpg && : >ucheta_045_7.jpg && : >notes.txt &&
  printf "ucheta\r\n" >memo2.txt && printf "list_ucheta\r\n" >memo3.txt'
in_root "$run" 'cd / && xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb QT_PLUGIN_PATH=/opt/probe \
  QT_STYLE_OVERRIDE=quillprobe QUILL_PROBE_OUT=/tmp/seen QUILL_PROBE_SHOT=/tmp/window.png \
  timeout 60 quill-renamer-open /root/scans 2>/dev/null'
seen=$(cat "$run/tmp/seen")
printf '%s\n' "$seen"
expected=$'cwd: /root/scans\na_12_b_3.jpg\nucheta_045_7.jpg'
[ "$seen" = "$expected" ] || { echo "the window did not list the folder" >&2; exit 1; }
cp "$run/tmp/window.png" "$top/window-$suite.png"
lap "quill-renamer-open on a folder"
echo "saved $top/window-$suite.png"

echo "== apt-get purge quill-renamer"
owned=$(in_root "$run" "dpkg-query -L quill-renamer")
in_root "$run" "apt-get purge -y -q quill-renamer" | grep -E '^(Removing|Purging|[0-9]+ upgraded)'
left=$(while IFS= read -r f; do
  if [ -e "$run$f" ] && [ ! -d "$run$f" ]; then echo "$f"; fi
done <<<"$owned")
left+=$(diff "$top/before-install" <(list_files) | grep '^<\|^>' | grep -i quill || true)
[ -z "$left" ] || { echo "apt-get purge left:" >&2; printf '%s\n' "$left" >&2; exit 1; }
lap "apt-get purge"
laps_report
echo "Debian $suite: make package built and checked the packages, autopkgtest passed," \
  "apt installed the .deb with the Qt runtime, the program listed the folder, purge left nothing"
