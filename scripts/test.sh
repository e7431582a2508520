#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three ways:
# native (Release), native with AddressSanitizer + UndefinedBehaviorSanitizer,
# and cross-built for AArch64 running under qemu-aarch64.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
legs=${MFNR_TEST_LEGS:-"native sanitize aarch64"}

run_leg() {
  local name=$1; shift
  echo "=== ${name}: configure and build"
  cmake -S . -B "build/${name}" "$@" > "build/${name}.configure.log" 2>&1 || { cat "build/${name}.configure.log"; return 1; }
  cmake --build "build/${name}" -j "${jobs}"
  echo "=== ${name}: tests"
  (cd "build/${name}" && ctest --output-on-failure -j "${jobs}")
}

mkdir -p build
for leg in ${legs}; do
  case "${leg}" in
    native)   run_leg native -DCMAKE_BUILD_TYPE=Release ;;
    sanitize) ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
              run_leg sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMFNR_SANITIZE=ON -DMFNR_BUILD_BENCH=OFF ;;
    aarch64)  run_leg aarch64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-aarch64.cmake" \
              -DMFNR_BUILD_BENCH=OFF ;;
    *) echo "unknown leg ${leg}"; exit 2 ;;
  esac
done
# The same bursts must give the same bytes (pictures and dumps) on both platforms.
if [[ " ${legs} " == *" native "* && " ${legs} " == *" aarch64 "* ]]; then
  echo "=== cross-platform digest"
  MFNR_LOG_LEVEL=silent build/native/tests/burst_digest > build/digest-native.txt
  MFNR_LOG_LEVEL=silent qemu-aarch64 -L /usr/aarch64-linux-gnu build/aarch64/tests/burst_digest > build/digest-aarch64.txt
  if ! diff build/digest-native.txt build/digest-aarch64.txt; then
    echo "native and AArch64 outputs differ"; exit 1
  fi
  cat build/digest-native.txt
fi
echo "=== all legs passed: ${legs}"
