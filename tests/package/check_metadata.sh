#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo, in the sources and as
# installed, through desktop-file-validate and `appstreamcli validate
# --pedantic`: any word from either is a failure, pedantic hints included.
#
#   check_metadata.sh <build dir> <source dir> <app id>
set -euo pipefail
build=$1 src=$2 id=$3

. "$(dirname "$0")/common.sh"
need desktop-file-validate appstreamcli

# Runs a validator; fails on any line from it but appstreamcli's closing
# verdict, and on a status other than 0.
check() {
  local output status=0 issues
  output=$("$@" 2>&1) || status=$?
  issues=$(grep -vE '^$|^✔ Validation was successful' <<<"$output" | grep -vE "$let_by" || true)
  # AppStream 1.0 fails a file on a warning it was asked to let by: only its
  # verdict is left then (and validate-tree's heading, the file's name).
  if [ "$1" = appstreamcli ] && ! grep -qvE '^✘ Validation failed|^[^ ]+\.xml$' <<<"$issues"; then
    issues="" status=0
  fi
  # desktop-file-validate 0.26 (Debian 12) predates the SingleMainWindow key
  # of the desktop entry format 1.5, which 0.27 on knows: only that is let by.
  if [ "$1" = desktop-file-validate ]; then
    issues=$(grep -v ': error: file contains key "SingleMainWindow" in group "Desktop Entry", but keys extending the format should start with "X-"$' <<<"$issues" || true)
    [ -n "$issues" ] || status=0
  fi
  if [ $status -ne 0 ] || [ -n "$issues" ]; then
    fail "$* (status $status)"
    printf '%s\n' "$output"
  else
    echo "ok: $*"
  fi
}

# The metainfo names its developer twice: with <developer_name>, the tag that
# AppStream 0.16 (Debian 12) knows and 1.0 (Debian 13) calls deprecated, and
# with <developer>, which 1.0 asks for and 0.16 does not know. Each version's
# hint on the other's tag is let by (an info: the file stays valid), nothing
# else.
if [ "$(appstreamcli --version | grep -o '[0-9]*' | head -n1)" -ge 1 ]; then
  let_by='^ *I: [^ ]+:[0-9]+: developer-name-tag-deprecated$'
else
  let_by='^ *I: [^ ]+:[0-9]+: unknown-tag developer$'
fi
strict=(--no-net --pedantic)

desktop=$src/app/resources/$id.desktop
metainfo=$src/app/resources/$id.metainfo.xml
check desktop-file-validate "$desktop"
check appstreamcli validate "${strict[@]}" "$metainfo"

# As installed: the metainfo beside its desktop entry and icons.
cmake --install "$build" --prefix "$tmp/usr" >/dev/null
check desktop-file-validate "$tmp/usr/share/applications/$id.desktop"
check appstreamcli validate-tree "${strict[@]}" "$tmp"

grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $id.desktop"
exit $failed
