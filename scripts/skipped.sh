#!/usr/bin/env bash
# After ctest: every test it skipped, with the reason the test gave (the last
# line it printed), and every QtTest function that skipped inside a test that
# ran, with its reason (the rows of one function that skip for one reason as
# one line), read from ctest's JUnit report (`make test` keeps the whole
# output of each test there).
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
# "SKIP   : Class::function(row (may hold brackets)) reason"
sed "s/&quot;/\"/g; s/&apos;/'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\\&/g" "$1" | awk '
  /^SKIP   : / {
    text = substr($0, 10); open = index(text, "(")
    if (open == 0) next
    depth = 0
    for (i = open; i <= length(text); ++i) {
      c = substr(text, i, 1)
      if (c == "(") ++depth
      else if (c == ")" && --depth == 0) break
    }
    key = substr(text, 1, open - 1) ": " substr(text, i + 2)
    if (!(key in rows)) order[++n] = key
    ++rows[key]
  }
  END {
    for (k = 1; k <= n; ++k) {
      split(order[k], part, ": ")
      fn = part[1]; reason = substr(order[k], length(fn) + 3)
      print "Skipped " fn (rows[order[k]] > 1 ? " (" rows[order[k]] " rows)" : "") ": " reason
    }
  }'
