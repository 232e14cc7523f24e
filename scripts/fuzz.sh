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
trap 'rm -rf "$work"' EXIT
artifacts="$BUILD_FUZZ/artifacts"
mkdir -p "$artifacts"

declare -A pids
for t in "${targets[@]}"; do
  exe="$(find "$BUILD_FUZZ" -type f -name "$t" -perm -u+x | head -n 1)"
  [ -n "$exe" ] || { echo "fuzz: $t was not built" >&2; exit 1; }
  mkdir -p "$work/$t/corpus" "$artifacts/$t"
  if [ -d "$seeds_root/$t" ]; then cp -R "$seeds_root/$t/." "$work/$t/corpus/"; fi
  "$exe" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
         -artifact_prefix="$artifacts/$t/" "$work/$t/corpus" >"$work/$t.log" 2>&1 &
  pids[$t]=$!
done

failed=()
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || true)"
    echo "fuzz: $t ok (${runs:-?} runs in ${FUZZ_SECONDS}s)"
  else
    failed+=("$t")
    echo "fuzz: $t FAILED; its log ends:" >&2
    tail -n 60 "$work/$t.log" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: crashes in ${failed[*]}; inputs under $artifacts/" >&2
  exit 1
fi
