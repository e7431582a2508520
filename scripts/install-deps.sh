#!/usr/bin/env bash
# Installs, only when missing, the Debian packages that the build, the tests,
# the tools and CI need (native x86-64, the AArch64 cross build, the Android log
# leg); with --quality also those of the picture-quality bench; with --demo only
# what building the library and the mfnr tool needs (make demo).
# Idempotent; runs apt-get update once, and only when something is missing.
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

demo=(cmake make g++ libpugixml-dev libsimde-dev libyuv-dev libstb-dev)
native=("${demo[@]}" pkg-config binutils clang libclang-rt-14-dev
        libgtest-dev googletest libbenchmark-dev android-liblog-dev
        g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user)
arm64=(libc6:arm64 libstdc++6:arm64 libpugixml-dev:arm64 libgtest-dev:arm64)
case "${1:-}" in
  # The picture-quality bench alone needs OpenCV (a peer) and scikit-image's photographs.
  --quality) native+=(python3-skimage libopencv-dev) ;;
  --demo) native=("${demo[@]}"); arm64=() ;;
  "") ;;
  *) echo "install-deps: unknown option $1 (use --demo or --quality)"; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${native[@]}"; do installed "$p" || missing+=("$p"); done
need_arm64=0
if [ ${#arm64[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then need_arm64=1; fi
for p in "${arm64[@]}"; do installed "$p" || missing+=("$p"); done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
if [ $need_arm64 -eq 1 ]; then $SUDO dpkg --add-architecture arm64; fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
