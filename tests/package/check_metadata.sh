#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo, in the sources and as
# installed, through desktop-file-validate and appstreamcli: any word from
# either is a failure, warnings and hints included.
#
#   check_metadata.sh <build dir> <source dir> <app id>
set -euo pipefail
build=$1 src=$2 id=$3

for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/deps.sh --ci installs it)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
# Runs a validator; fails on a non-zero status or on any output beyond the
# line that says all is well.
quiet() {
  local output status=0
  output=$("$@" 2>&1) || status=$?
  output=$(grep -v '^✔ Validation was successful\.$' <<<"$output" || true)
  if [ $status -ne 0 ] || [ -n "$output" ]; then
    echo "FAIL: $* (status $status)"
    printf '%s\n' "$output"
    failed=1
  else
    echo "ok: $*"
  fi
}

desktop=$src/app/resources/$id.desktop
metainfo=$src/app/resources/$id.metainfo.xml
quiet desktop-file-validate "$desktop"
quiet appstreamcli validate --no-net --strict --pedantic "$metainfo"

# As installed: the metainfo beside its desktop entry and icons.
cmake --install "$build" --prefix "$tmp/usr" >/dev/null
quiet desktop-file-validate "$tmp/usr/share/applications/$id.desktop"
quiet appstreamcli validate-tree --no-net --strict --pedantic "$tmp"

grep -q "<id>$id</id>" "$metainfo" || { echo "FAIL: the metainfo's id is not $id"; failed=1; }
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  { echo "FAIL: the metainfo does not launch $id.desktop"; failed=1; }
exit $failed
