# Convenience targets; the build itself is CMake.
JOBS ?= $(shell nproc)

.PHONY: all demo test build clean

all: build

build:
	./scripts/install-deps.sh
	cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release > /dev/null
	cmake --build build/native -j $(JOBS)

demo: build
	./build/native/tools/mfnr demo --out out/demo

test:
	./scripts/test.sh

clean:
	rm -rf build out
