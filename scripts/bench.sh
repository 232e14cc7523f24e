#!/usr/bin/env bash
# Runs every benchmark program of the build and ends with a summary table:
# each step with our figure, the baseline measured in the same run, the
# ratio, the target and whether it is met.
#
#   scripts/bench.sh <build dir>
#
#   BENCH_RUNS=3       run the whole set that many times; the table shows medians
#   BENCH_LOCALES=...  locales the listing is measured under besides the
#                      environment's (default en_US.UTF-8; "" for none). One
#                      that is not installed is compiled by scripts/locales.sh
#                      into <build dir>/locales, as for the tests.
#   TMPDIR=<folder>    where the disk rows of the rename benchmark run
#   BENCH_DOC=<file>   the page whose block between "<!-- bench:begin" and
#                      "<!-- bench:end -->" gets the summary and the machine
#                      (default docs/benchmarks.md; "" for none)
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${BENCH_RUNS:-1}
doc=${BENCH_DOC-$(cd "$(dirname "$0")/.." && pwd)/docs/benchmarks.md}
extra_locales=${BENCH_LOCALES-en_US.UTF-8}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

rows=$(mktemp)
table=$(mktemp)
trap 'rm -f "$rows" "$table"' EXIT

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
echo "machine: $(nproc) cores, ${cpu:-unknown CPU}, $(uname -sr)"
echo "locale: LC_COLLATE=$(locale 2>/dev/null | sed -n 's/^LC_COLLATE=//p' | tr -d '"')"

# Whether glibc can load the locale as the machine stands.
has_locale() {
  [ -z "$(LC_ALL="$1" locale 2>&1 >/dev/null)" ]
}

locale_dir="$build/locales"
declare -A locpath=()
for loc in $extra_locales; do
  if has_locale "$loc"; then
    locpath[$loc]=""
  elif bash "$(dirname "$0")/locales.sh" "$locale_dir" "$loc"; then
    locpath[$loc]=$locale_dir
  else
    echo "the listing is not measured under $loc"
  fi
done

# Shows a program's output without the summary lines and keeps those. A
# program that fails is reported and the others still run.
run() {
  local line
  { "$@" || echo "!! $(basename "${@: -1}") failed (exit status $?)"; } |
    while IFS= read -r line; do
      case $line in
        @row\|*) printf '%s\n' "$line" >>"$rows" ;;
        *) printf '%s\n' "$line" ;;
      esac
    done
}

for ((r = 1; r <= runs; ++r)); do
  [ "$runs" -gt 1 ] && echo "######## run $r of $runs"
  for b in "$build"/bench/bench_*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    name=$(basename "$b")
    echo "== $name"
    run "$b"
    if [ "$name" = bench_listing ]; then
      current=$(locale 2>/dev/null | sed -n 's/^LC_COLLATE=//p' | tr -d '"')
      for loc in "${!locpath[@]}"; do
        [ "$loc" = "$current" ] && continue
        echo "== $name under $loc"
        if [ -n "${locpath[$loc]}" ]; then
          run env LOCPATH="${locpath[$loc]}" LC_ALL="$loc" "$b"
        else
          run env LC_ALL="$loc" "$b"
        fi
      done
    fi
  done
done

# One line per step, in the order first seen: medians over the runs.
echo
if [ "$runs" -gt 1 ]; then
  echo "Summary (median of $runs runs)"
else
  echo "Summary"
fi
awk -F'|' '
function median(list,    v, n, i, j, t) {
  n = split(list, v, " ")
  for (i = 2; i <= n; ++i)
    for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
  return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
{
  step = $2
  if (!(step in unit)) { order[++steps] = step; unit[step] = $3; target[step] = $6 }
  ours[step] = ours[step] " " $4
  if ($5 != "-") { base[step] = base[step] " " $5; ratio[step] = ratio[step] " " ($5 > 0 ? $4 / $5 : 0) }
}
END {
  fmt = "| %-58s | %12s | %12s | %6s | %8s | %-4s |\n"
  printf fmt, "step", "ours", "baseline", "ratio", "target", "met?"
  printf "|%s|%s|%s|%s|%s|%s|\n", "------------------------------------------------------------",
         "--------------", "--------------", "--------", "----------", "------"
  missed = 0
  for (k = 1; k <= steps; ++k) {
    s = order[k]; u = unit[s]; o = median(ours[s])
    b = "-"; q = "-"; met = "-"
    if (s in base) { b = sprintf("%.1f %s", median(base[s]), u); q = sprintf("%.2fx", median(ratio[s])) }
    t = target[s]
    if (t ~ /^<=/) {
      limit = substr(t, 3); sub(/x$/, "", limit)
      met = (median(ratio[s]) <= limit + 0) ? "yes" : "NO"
    } else if (t ~ /^</) {
      limit = substr(t, 2)
      met = (o + 0 < limit + 0) ? "yes" : "NO"
      t = t " " u
    }
    if (met == "NO") ++missed
    printf fmt, s, sprintf("%.1f %s", o, u), b, q, t, met
  }
  if (missed) printf "%d target(s) missed\n", missed
}' "$rows" | tee "$table"

# The machine, as the page tells it.
machine() {
  local mem debian glibc compiler qt type
  mem=$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
  debian=$(cat /etc/debian_version 2>/dev/null || echo "?")
  glibc=$(ldd --version 2>/dev/null | sed -n '1s/.* //p')
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  compiler=$("${compiler:-c++}" --version 2>/dev/null | head -n 1)
  qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null | sed 's/[-+].*//')
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  echo "Machine: $(nproc) cores, ${cpu:-unknown CPU}, $mem of memory, $(uname -sr), Debian $debian"
  echo "(glibc ${glibc:-?}, ${compiler:-?}, Qt ${qt:-?}), build type ${type:-?},"
  echo "\`QT_QPA_PLATFORM=$QT_QPA_PLATFORM\`, locale \`$(locale 2>/dev/null | sed -n 's/^LC_COLLATE=//p' | tr -d '"')\`;"
  echo "tmpfs rows in \`/dev/shm\`, the rename's disk rows in \`${TMPDIR:-/var/tmp}\` ($(stat -f -c %T "${TMPDIR:-/var/tmp}" 2>/dev/null || echo ?))."
}

# The page's block: what ran, the table, the machine.
if [ -n "$doc" ] && [ -f "$doc" ] && grep -q '^<!-- bench:begin' "$doc" && grep -q '^<!-- bench:end -->' "$doc"; then
  block=$(mktemp)
  {
    if [ "$runs" -gt 1 ]; then
      echo "\`BENCH_RUNS=$runs make bench\`, medians of $runs runs, $(date -u +%Y-%m-%d):"
    else
      echo "\`make bench\`, one run, $(date -u +%Y-%m-%d):"
    fi
    echo
    cat "$table"
    echo
    machine
  } >"$block"
  page=$(mktemp)
  awk -v block="$block" '
    /^<!-- bench:begin/ { print; while ((getline line < block) > 0) print line; skip = 1; next }
    /^<!-- bench:end -->/ { skip = 0 }
    !skip { print }' "$doc" >"$page"
  cat "$page" >"$doc"
  rm -f "$block" "$page"
  echo "the summary is written into $doc"
fi
