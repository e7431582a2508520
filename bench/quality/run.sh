#!/usr/bin/env bash
# Picture-quality bench. Builds the library (build/native/ririzoz5.so) and the
# bench program, runs the metric self-check, then the bench itself:
#
#   ./bench/quality/run.sh                    # tables at 1920x1080 (the validation set), bundled tuning
#   ./bench/quality/run.sh --table --sizes 1280x720 --gains 4
#   ./bench/quality/run.sh --fit --out /tmp/fitted.xml
#
# Any arguments replace the default "--table"; --tuning defaults to the
# bundled file. MFNR_LIB_BUILD / MFNR_QUALITY_BUILD choose the build folders.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
lib_build=${MFNR_LIB_BUILD:-$root/build/native}
bench_build=${MFNR_QUALITY_BUILD:-$root/build/quality}
jobs=$(nproc)

"$root/scripts/install-deps.sh" --quality

cmake -S "$root" -B "$lib_build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$lib_build" --target ririzoz5 -j "$jobs" > /dev/null
cmake -S "$root/bench/quality" -B "$bench_build" -DCMAKE_BUILD_TYPE=Release \
      -DMFNR_LIBRARY="$lib_build/ririzoz5.so" -DMFNR_INCLUDE_DIR="$root/include" > /dev/null
cmake --build "$bench_build" -j "$jobs" > /dev/null

bench="$bench_build/mfnr_quality"
"$bench" --self-test

args=("$@")
if [ ${#args[@]} -eq 0 ]; then args=(--table); fi
has_tuning=0
for a in "${args[@]}"; do if [ "$a" = "--tuning" ]; then has_tuning=1; fi; done
if [ $has_tuning -eq 0 ]; then args+=(--tuning "$root/data/tuning/mfnr_tuning.xml"); fi
exec "$bench" "${args[@]}"
