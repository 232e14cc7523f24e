#!/usr/bin/env bash
# scripts/deps.sh for a user who is not root and has no sudo, with packages
# missing: it installs nothing, names the packages and how to install them as
# root, and fails. (The user and the missing packages are played by stand-ins
# for id and dpkg-query on a PATH without sudo.)
#
#   check_deps.sh <source dir>
set -euo pipefail
src=$1

. "$(dirname "$0")/common.sh"
mkdir "$tmp/bin"
printf '#!/bin/sh\necho 1000\n' >"$tmp/bin/id"
printf '#!/bin/sh\nexit 1\n' >"$tmp/bin/dpkg-query"
chmod +x "$tmp/bin/id" "$tmp/bin/dpkg-query"
ln -s "$(command -v grep)" "$tmp/bin/grep"
bash=$(command -v bash)

for option in "" --package; do
  status=0
  output=$(PATH=$tmp/bin "$bash" "$src/scripts/deps.sh" $option 2>&1) || status=$?
  how="sudo make deps"
  [ -z "$option" ] || how="sudo bash scripts/deps.sh $option"
  if [ $status -eq 0 ] || ! grep -q "^Missing Debian packages: g++ cmake .*qt6-base-dev" <<<"$output" ||
    ! grep -qF "\`$how\`" <<<"$output" ||
    ! grep -q "^  su -c 'apt-get update && apt-get install --no-install-recommends g++ cmake .*'$" <<<"$output" ||
    grep -qi "installing" <<<"$output"; then
    fail "deps.sh $option without root and sudo: status $status"
    printf '%s\n' "$output"
  else
    echo "ok: deps.sh $option without root and sudo says:"
    printf '%s\n' "$output"
  fi
done
exit $failed
