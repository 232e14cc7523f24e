#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++, ASan, UBSan) in build-fuzz and runs
# them side by side, each for FUZZ_SECONDS from a scratch copy of its seed
# corpus, so the corpora in the repository stay as they are. Fails when any
# target finds a crash; the crashing inputs are kept in build-fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS="${FUZZ_SECONDS:-30}"
BUILD_FUZZ="${BUILD_FUZZ:-build-fuzz}"
seeds_root=tests/fuzz/corpus

bash scripts/deps.sh --fuzz

cmake -S . -B "$BUILD_FUZZ" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DQUILL_FUZZ=ON >/dev/null
targets=()
for src in tests/fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
cmake --build "$BUILD_FUZZ" -j "$(nproc)"

work="$(mktemp -d)"
declare -A pids=()
# An interrupted run takes its fuzzers with it.
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
artifacts="$BUILD_FUZZ/artifacts"
rm -rf "$artifacts"
mkdir -p "$artifacts"

for t in "${targets[@]}"; do
  exe="$BUILD_FUZZ/tests/fuzz/$t"
  [ -x "$exe" ] || { echo "fuzz: $t was not built (add it to tests/fuzz/CMakeLists.txt)" >&2; exit 1; }
  mkdir -p "$work/$t/corpus" "$artifacts/$t"
  if [ -d "$seeds_root/$t" ]; then cp -R "$seeds_root/$t/." "$work/$t/corpus/"; fi
  "$exe" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
         -artifact_prefix="$artifacts/$t/" "$work/$t/corpus" >"$work/$t.log" 2>&1 &
  pids[$t]=$!
done

failed=()
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    unset "pids[$t]"
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || true)"
    echo "fuzz: $t ok (${runs:-?} runs in ${FUZZ_SECONDS}s)"
  else
    unset "pids[$t]"
    failed+=("$t")
    echo "fuzz: $t FAILED:" >&2
    grep -m 1 -E 'property failed|ERROR: |runtime error' "$work/$t.log" >&2 || true
    echo "fuzz: the end of its log:" >&2
    tail -n 40 "$work/$t.log" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: crashes in ${failed[*]}; inputs under $artifacts/" >&2
  exit 1
fi
