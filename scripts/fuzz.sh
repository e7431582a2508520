#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs each for MFNR_FUZZ_SECONDS (default 60)
# on its seed corpus. New inputs go to a scratch corpus, not into the repo.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${MFNR_FUZZ_SECONDS:-60}
jobs=${MFNR_JOBS:-$(nproc)}  # MFNR_JOBS: fewer on a shared machine
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMFNR_FUZZ=ON \
  -DMFNR_BUILD_BENCH=OFF -DMFNR_BUILD_TOOLS=OFF > build/fuzz.configure.log 2>&1 || { cat build/fuzz.configure.log; exit 1; }
cmake --build build/fuzz -j "${jobs}" --target fuzz_tuning fuzz_init fuzz_chosen fuzz_burst fuzz_feed
export MFNR_LOG_LEVEL=silent
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in tuning init chosen burst feed; do
  scratch=build/fuzz/corpus-${target}
  mkdir -p "${scratch}"
  echo "=== fuzz_${target}: ${seconds} s"
  build/fuzz/tests/fuzz_${target} -max_total_time="${seconds}" -rss_limit_mb=4096 -timeout=30 \
    -print_final_stats=1 "${scratch}" "tests/fuzz/corpus/${target}" 2>&1 | tail -n 12
  # libFuzzer exits non-zero on a crash, leak or sanitizer report.
  test "${PIPESTATUS[0]}" -eq 0
done
echo "=== fuzzing clean"
