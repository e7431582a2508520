#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   native    Release build, all tests
#   sanitize  AddressSanitizer + UndefinedBehaviorSanitizer, all tests
#   aarch64   cross-built for AArch64, all tests under qemu-aarch64, a digest of
#             fixed bursts compared byte for byte with the native one, and a burst
#             dumped under qemu replayed natively (mfnr replay)
#   tsan      ThreadSanitizer on the pool and the end-to-end (concurrency) tests
#   android   the platform layer's Android log and property paths, built against
#             Debian's liblog (<android/log.h>), with the platform tests run through them
#   fuzz      each libFuzzer target for MFNR_FUZZ_SECONDS (default 60)
# MFNR_TEST_LEGS selects legs, e.g. MFNR_TEST_LEGS="native"; MFNR_JOBS sets the build and test jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=${MFNR_JOBS:-$(nproc)}  # MFNR_JOBS: fewer on a shared machine
legs=${MFNR_TEST_LEGS:-"native sanitize aarch64 tsan android fuzz"}

# run_leg NAME "CTEST ARGS" "BUILD TARGETS" CMAKE ARGS...
run_leg() {
  local name=$1 ctest_args=$2 targets=$3; shift 3
  echo "=== ${name}: configure and build"
  cmake -S . -B "build/${name}" "$@" > "build/${name}.configure.log" 2>&1 || { cat "build/${name}.configure.log"; return 1; }
  if [ -n "${targets}" ]; then
    # shellcheck disable=SC2086
    cmake --build "build/${name}" -j "${jobs}" --target ${targets}
  else
    cmake --build "build/${name}" -j "${jobs}"
  fi
  echo "=== ${name}: tests"
  # shellcheck disable=SC2086
  (cd "build/${name}" && ctest --output-on-failure -j "${jobs}" ${ctest_args})
}

mkdir -p build
start=$(date +%s)
for leg in ${legs}; do
  leg_start=$(date +%s)
  case "${leg}" in
    native)
      run_leg native "" "" -DCMAKE_BUILD_TYPE=Release ;;
    sanitize)
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_leg sanitize "" "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMFNR_SANITIZE=ON -DMFNR_BUILD_BENCH=OFF ;;
    aarch64)
      run_leg aarch64 "" "" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-aarch64.cmake" \
        -DMFNR_BUILD_BENCH=OFF
      if [ -x build/native/tests/burst_digest ]; then
        echo "=== aarch64: digest of fixed bursts against native"
        MFNR_LOG_LEVEL=silent build/native/tests/burst_digest > build/digest-native.txt
        MFNR_LOG_LEVEL=silent qemu-aarch64 build/aarch64/tests/burst_digest > build/digest-aarch64.txt
        if ! diff build/digest-native.txt build/digest-aarch64.txt; then
          echo "native and AArch64 outputs differ"; exit 1
        fi
        cat build/digest-native.txt
      fi
      if [ -x build/native/tools/mfnr ]; then
        echo "=== aarch64: a burst dumped under qemu, replayed natively"
        rm -rf build/aarch64-dumps && mkdir -p build/aarch64-dumps
        MFNR_LOG_LEVEL=silent PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE=yes \
          PERSIST_VENDOR_CAM_MFNR_SAVE_CAPIMAGE_PATH="$PWD/build/aarch64-dumps/" \
          qemu-aarch64 build/aarch64/tests/host_burst data/tuning/mfnr_tuning.xml
        build/native/tools/mfnr replay build/aarch64-dumps --tuning data/tuning/mfnr_tuning.xml
      fi ;;
    tsan)
      TSAN_OPTIONS=halt_on_error=1 MFNR_SOAK_BURSTS=50 \
      run_leg tsan "-R ^(pool|e2e)$" "test_pool test_e2e" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMFNR_SANITIZE_THREAD=ON \
        -DMFNR_BUILD_BENCH=OFF -DMFNR_BUILD_TOOLS=OFF ;;
    android)
      run_leg android "-R ^(platform|android)$" "test_platform test_android ririzoz5" -DCMAKE_BUILD_TYPE=Release \
        -DMFNR_ANDROID_INTERFACES=ON -DMFNR_BUILD_BENCH=OFF -DMFNR_BUILD_TOOLS=OFF
      # The shipped library logs through liblog, not through the host's stderr lines.
      if ! nm -D build/android/ririzoz5.so | grep " U __android_log_vprint" > /dev/null; then
        echo "ririzoz5.so of the android leg does not call __android_log_vprint"; exit 1
      fi ;;
    fuzz)
      ./scripts/fuzz.sh ;;
    *) echo "unknown leg ${leg}"; exit 2 ;;
  esac
  echo "=== ${leg}: $(( $(date +%s) - leg_start )) s"
done
echo "=== all legs passed: ${legs} ($(( $(date +%s) - start )) s)"
