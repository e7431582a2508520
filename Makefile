# Convenience targets; the build itself is CMake.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all demo test build install clean

all: build

build:
	./scripts/install-deps.sh
	cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release > /dev/null
	cmake --build build/native -j $(JOBS)

# Only what the demo needs: the library and the tool, in their own build folder.
demo:
	./scripts/install-deps.sh --demo
	cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DMFNR_BUILD_TESTS=OFF -DMFNR_BUILD_BENCH=OFF > /dev/null
	cmake --build build/demo -j $(JOBS) --target mfnr
	./build/demo/tools/mfnr demo --out out/demo

test:
	./scripts/test.sh

# The library, header, bundled tuning, tool and package files (README "Using it from your build").
install: build
	cmake --install build/native --prefix $(PREFIX)

clean:
	rm -rf build out
