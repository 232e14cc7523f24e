#!/usr/bin/env bash
# After ctest: every test it skipped, with the reason the test gave (the last
# line it printed), read from ctest's JUnit report.
#
#   scripts/skipped.sh <report.xml>
set -euo pipefail
[ -f "$1" ] || exit 0
awk '
  /<testcase / {
    name = ""; last = ""
    if (match($0, /name="[^"]*"/)) name = substr($0, RSTART + 6, RLENGTH - 7)
    skipped = ($0 ~ /status="notrun"/)
  }
  /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
  out { line = $0; sub(/<\/system-out>.*/, "", line); if (line != "") last = line }
  /<\/system-out>/ { out = 0 }
  /<\/testcase>/ && skipped { print "Skipped " name ": " (last == "" ? "(no reason given)" : last) }
' "$1" | sed "s/&quot;/\"/g; s/&apos;/'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\\&/g"
