#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the screenshots need.
# Does nothing (and asks nothing) when everything is already there.
set -euo pipefail

# libjpeg-dev (libjpeg-turbo) and libtiff-dev decode the pages of the page window;
# librsvg2-bin draws the icons; locales holds the sources scripts/locales.sh compiles the test locales from. In CI,
# dosfstools, exfatprogs, fusefat and exfat-fuse make and mount the FAT and exFAT images of
# the save and rename tests (skipped where they are missing). qt6-wayland lets the window
# open natively in a Wayland session; the window tests draw it in adwaita-qt6's styles too;
# the screenshots show it under the GTK desktop's dark theme (qt6-gtk-platformtheme); in CI
# a headless weston hosts the window test that runs as a native Wayland client, and the
# screen reader test reads the program over the accessibility bus (at-spi2-core, on a session
# bus of dbus-daemon) with python3-pyatspi, as Orca does; the window manager test runs it
# under Xvfb with openbox, closing it with wmctrl and clicking it with xdotool. libfuse3-dev
# and fuse3 build and mount the tests' slow, faulty passthrough file system
# (tests/support/fuse_mount.h); e2fsprogs and
# xfsprogs make the ext4 and xfs images the power cut test shuts down. samba and
# smbnetfs serve and mount the SMB share the save test writes to (127.0.0.1, a port of its own).
# `make package` builds with dpkg-buildpackage and debhelper, runs the desktop files'
# validators among the tests, and checks the packages with lintian and file.
packages=(g++ cmake make pkg-config qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
          libbenchmark-dev libjpeg-dev libtiff-dev fonts-dejavu-core fonts-liberation2
          librsvg2-bin locales qt6-wayland adwaita-qt6)
case "${1:-}" in
  --screenshot) packages+=(xvfb xauth imagemagick xdotool openbox qt6-gtk-platformtheme) ;;
  --fuzz) packages+=(clang libclang-rt-dev) ;;
  --package) packages+=(build-essential debhelper dpkg-dev desktop-file-utils appstream lintian file) ;;
  --ci) packages+=(clang clang-format libclang-rt-dev strace desktop-file-utils appstream
        dosfstools exfatprogs fusefat exfat-fuse weston
        at-spi2-core dbus-daemon python3-pyatspi xvfb xauth openbox wmctrl xdotool
        libfuse3-dev fuse3 e2fsprogs xfsprogs
        samba smbnetfs build-essential debhelper dpkg-dev lintian file) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    # Nothing here can install them: say what to run, as root.
    echo "Missing Debian packages: ${missing[*]}" >&2
    how="make deps"
    [ -z "${1:-}" ] || how="bash scripts/deps.sh $1"
    echo "Install them as root, with \`sudo $how\` where sudo is set up, or with:" >&2
    echo "  su -c 'apt-get update && apt-get install --no-install-recommends ${missing[*]}'" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another apt (an unattended upgrade, a second build) may hold the lock: wait for it.
wait_lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${wait_lock[@]}" update -qq
$sudo apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
