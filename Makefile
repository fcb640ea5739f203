# The front door: `make run` sets up, builds and starts Nimbrel; `make test` sets up, builds
# and runs every test (also under AddressSanitizer + UndefinedBehaviorSanitizer, and under
# ThreadSanitizer);
# `make bench` runs the benchmarks.
.PHONY: all setup build build-asan build-tsan run test test-release test-asan test-tsan bench format clean

JOBS ?= $(shell nproc)

all: build

setup:
	@tools/setup.sh

build/release/build.ninja:
	cmake --preset release

build/asan/build.ninja:
	cmake --preset asan

build/tsan/build.ninja:
	cmake --preset tsan

build: setup build/release/build.ninja
	cmake --build --preset release -j $(JOBS)

build-asan: setup build/asan/build.ninja
	cmake --build --preset asan -j $(JOBS)

build-tsan: setup build/tsan/build.ninja
	cmake --build --preset tsan -j $(JOBS)

run: build
	tools/run.sh

test: test-release test-asan test-tsan

test-release: build
	ctest --preset release -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS)

test-tsan: build-tsan
	ctest --preset tsan -j $(JOBS)

bench: build
	build/release/nimbrel_bench --benchmark_counters_tabular=true

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
