#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo, in the sources and as
# installed, through desktop-file-validate and appstreamcli: any word from
# either is a failure, warnings and infos included (pedantic hints are not).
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
# Runs a validator; fails on a non-zero status or on any word from it
# (desktop-file-validate), or on any issue of appstreamcli that is more than a
# pedantic hint: E: error, W: warning, I: info.
check() {
  local output status=0 issues
  output=$("$@" 2>&1) || status=$?
  if [ "$1" = appstreamcli ]; then
    issues=$(grep -E '^ *[EWI]: ' <<<"$output" || true)
  else
    issues=$output
  fi
  if [ $status -ne 0 ] || [ -n "$issues" ]; then
    echo "FAIL: $* (status $status)"
    printf '%s\n' "$output"
    failed=1
  else
    echo "ok: $*"
  fi
}

# The metainfo names its developer with <developer_name>, the tag that AppStream
# 0.16 (Debian 12) knows; 1.0 (Debian 13) reads it too but calls it deprecated,
# and asks for the <developer> tag that 0.16 does not know. 1.0 also asks for a
# homepage, which the project has none of yet: an address it does not own must
# not ship. Only those three are let through, and only from 1.0 on.
strict=(--no-net --strict)
if [ "$(appstreamcli --version | grep -o '[0-9]*' | head -n1)" -ge 1 ]; then
  strict+=(--override=developer-name-tag-deprecated=pedantic,developer-info-missing=pedantic,url-homepage-missing=pedantic)
fi

desktop=$src/app/resources/$id.desktop
metainfo=$src/app/resources/$id.metainfo.xml
check desktop-file-validate "$desktop"
check appstreamcli validate "${strict[@]}" "$metainfo"

# As installed: the metainfo beside its desktop entry and icons.
cmake --install "$build" --prefix "$tmp/usr" >/dev/null
check desktop-file-validate "$tmp/usr/share/applications/$id.desktop"
check appstreamcli validate-tree "${strict[@]}" "$tmp"

grep -q "<id>$id</id>" "$metainfo" || { echo "FAIL: the metainfo's id is not $id"; failed=1; }
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  { echo "FAIL: the metainfo does not launch $id.desktop"; failed=1; }
exit $failed
