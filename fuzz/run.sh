#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a fixed time on its corpus.
#   fuzz/run.sh [SECONDS_PER_TARGET]   (default 15; PAGEPOP_FUZZ_SECONDS overrides too)
# Each target starts from the same seed (PAGEPOP_FUZZ_SEED, default 1), so a run tries the same
# inputs in the same order: a failure in CI belongs to the change, and a slower machine tries a
# prefix of what a faster one passed. PAGEPOP_FUZZ_SEED=0 lets libFuzzer pick one, to explore.
# A crash, a leak, undefined behaviour or a timeout fails the run and leaves the input that
# caused it in build-fuzz/findings/<target>/. The checked-in corpus is only read.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${PAGEPOP_FUZZ_SECONDS:-15}}
seed=${PAGEPOP_FUZZ_SEED:-1}
dir=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S fuzz -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$jobs"
status=0
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  work="$dir/work/$target" findings="$dir/findings/$target"
  rm -rf "$work" && mkdir -p "$work" "$findings"
  # The HTTP target keeps a client and a server thread for the whole run on purpose.
  leaks=1; [ "$target" = fuzz_http_response ] && leaks=0
  printf '[fuzz] %s for %ss\n' "$target" "$seconds" >&2
  if ! ASAN_OPTIONS="detect_leaks=$leaks:allocator_may_return_null=1" UBSAN_OPTIONS=print_stacktrace=1 \
      "$dir/$target" -seed="$seed" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -malloc_limit_mb=2560 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$work" "$corpus" >"$dir/$target.log" 2>&1; then
    printf '[fuzz] %s FAILED; the input is in %s, the log in %s\n' "$target" "$findings" "$dir/$target.log" >&2
    tail -n 40 "$dir/$target.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$dir/$target.log" | sed "s/^/[fuzz] $target /" >&2 || true
  fi
done
exit $status
