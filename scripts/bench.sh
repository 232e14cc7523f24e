#!/usr/bin/env bash
# Runs every benchmark program of the build, one after the other.
set -euo pipefail
build=$(cd "$1" && pwd)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
