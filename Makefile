# Convenience targets; the build itself is CMake.
JOBS ?= $(shell nproc)

.PHONY: all demo test build clean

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

clean:
	rm -rf build out
