#!/usr/bin/env bash
# Builds the test programs that run threads (the engine's work queue and log, the HTTP
# client's worker, the tracker's detection worker, the request runner and error reports on
# loopback servers, the request runner's soak) with ThreadSanitizer and runs them.
#   tests/tsan/run.sh [BUILD_DIR]   (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build-tsan}
jobs=$(nproc 2>/dev/null || echo 2)
programs=(test_engine_core test_platform_http test_platform_tracker test_app_net)
# The tracker's tests that run its detection worker; the others are single-threaded image
# work, many times slower under the sanitizer.
declare -A filters=([test_platform_tracker]='TrackerOnSequence.*:Tracker.SeveralTargetsAtOnce')
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGEPOP_BENCH=OFF -DPAGEPOP_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$dir" -j"$jobs" --target "${programs[@]}"
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan/suppressions.txt halt_on_error=1 second_deadlock_stack=1 history_size=4"
# OpenCV's parallel loops run on TBB threads the sanitizer cannot follow; run them on the
# calling thread (tests/platform/tracker/serial_opencv.cpp), so what it reports is ours.
export PAGEPOP_SERIAL_OPENCV=1
# The sanitizer's shadow memory needs the classic address layout; newer kernels randomise more.
run=()
command -v setarch >/dev/null && run=(setarch "$(uname -m)" -R)
status=0
for p in "${programs[@]}"; do
  printf '[tsan] %s\n' "$p" >&2
  if ! "${run[@]}" "$dir/bin/$p" --gtest_brief=1 --gtest_filter="${filters[$p]:-*}" >"$dir/$p.tsan.log" 2>&1; then
    printf '[tsan] %s FAILED, log in %s\n' "$p" "$dir/$p.tsan.log" >&2
    grep -A30 -m3 'WARNING: ThreadSanitizer' "$dir/$p.tsan.log" >&2 || tail -n 30 "$dir/$p.tsan.log" >&2
    status=1
  else
    tail -n 1 "$dir/$p.tsan.log" | sed "s/^/[tsan] $p: /" >&2
  fi
done
exit $status
