# The front door: `make run` sets up, builds and starts Nimbrel; `make test` sets up, builds
# and runs every test (also under AddressSanitizer + UndefinedBehaviorSanitizer, and under
# ThreadSanitizer, the fuzz targets briefly and the crash loop); `make fuzz` fuzzes longer,
# `make soak` kills the program many more times; `make bench` runs the benchmarks; `make bench-desktop` measures the real program and page.
.PHONY: all setup check-layers configure-with-tests build package test-package build-asan build-tsan build-fuzz build-update-test program run windows windows-installer windows-release build-windows test-windows test test-release test-asan test-tsan test-fuzz fuzz soak bench bench-desktop format clean

JOBS ?= $(shell nproc)
# Where tools/setup.sh installed a newer Node.js for the page (a machine whose own is too old).
export PATH := $(CURDIR)/build/node/bin:$(PATH)

all: build

setup:
	@tools/setup.sh

# `make run` configures without the tests; the test build turns them on again.
build/release/build.ninja:
	cmake --preset release

configure-with-tests: build/release/build.ninja
	@if grep -q '^NIMBREL_BUILD_TESTS:BOOL=OFF' build/release/CMakeCache.txt; then \
	  cmake --preset release -DNIMBREL_BUILD_TESTS=ON -DNIMBREL_BUILD_BENCH=ON; fi

build/asan/build.ninja:
	cmake --preset asan

build/tsan/build.ninja:
	cmake --preset tsan

build/fuzz/build.ninja:
	cmake --preset fuzz

build: setup configure-with-tests
	cmake --build --preset release -j $(JOBS)

build-asan: setup build/asan/build.ninja
	cmake --build --preset asan -j $(JOBS)

build-tsan: setup build/tsan/build.ninja
	cmake --build --preset tsan -j $(JOBS)

build-fuzz: setup build/fuzz/build.ninja
	cmake --build --preset fuzz -j $(JOBS)

# A second build of the program that trusts a throwaway publisher key (made here, never
# published), so that a desktop test can install a signed update end to end.
build/update-test/publisher.pem:
	mkdir -p build/update-test
	tools/sign-release.sh new-key $@ >/dev/null

build/update-test/build.ninja: build/update-test/publisher.pem
	cmake -S . -B build/update-test -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DNIMBREL_UPDATE_PUBLIC_KEY=$$(tools/sign-release.sh public-key $<) \
	  -DNIMBREL_BUILD_TESTS=OFF -DNIMBREL_BUILD_BENCH=OFF

build-update-test: build build/update-test/build.ninja
	cmake --build build/update-test --target nimbrel -j $(JOBS)

# Only the program and what it needs: no test or benchmark packages, no test binaries.
program:
	@tools/setup.sh run
	@test -f build/release/build.ninja || \
	  cmake --preset release -DNIMBREL_BUILD_TESTS=OFF -DNIMBREL_BUILD_BENCH=OFF
	cmake --build --preset release --target nimbrel -j $(JOBS)

run: program
	tools/run.sh

# The .deb of the program, built from its own release build installing under /usr.
build/package/build.ninja:
	cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DNIMBREL_BUILD_TESTS=OFF -DNIMBREL_BUILD_BENCH=OFF

package: setup build/package/build.ninja
	cmake --build build/package -j $(JOBS)
	cd build/package && cpack -G DEB
	@ls -l build/package/*.deb

test: check-layers test-release test-asan test-tsan test-fuzz test-package test-windows

# The Windows build, cross-compiled with mingw-w64 from the same tree; its libraries are built
# from Debian's sources once (tools/windows-deps.sh), its tests run under Wine.
build/windows-deps/.complete-1:
	tools/windows-deps.sh build/windows-deps

build/windows/build.ninja: build/windows-deps/.complete-1
	tools/webview2-sdk.sh
	cmake --preset windows

build-windows: setup build/windows/build.ninja
	cmake --build --preset windows -j $(JOBS)

windows: build-windows

# The per-user installer and a zip of the program's files (needs the WebView2 SDK, from NuGet).
windows-installer: build-windows
	@test -f build/windows/WebView2Loader.dll || \
	  { echo "windows-installer: no WebView2 SDK (needs dotnet to restore it from NuGet)"; exit 1; }
	cmake --build --preset windows --target windows_installer
	@ls -l build/windows/nimbrel-*-setup.exe build/windows/nimbrel-*-windows-x64.zip

# The same, signed for publication with the publisher's certificate and time-stamped: see
# tools/sign-windows-release.sh for what it reads from the environment.
windows-release: windows-installer
	tools/sign-windows-release.sh build/windows

# The installer is tried too, where the WebView2 SDK could be restored. Wine now and then
# fails to start a program at all (it ends at once, without a word); such a test gets a second
# try, while a real failure fails both.
test-windows: build-windows
	if [ -f build/windows/WebView2Loader.dll ]; then \
	  cmake --build --preset windows --target windows_installer; fi
	tools/wine-run.sh --start
	ctest --test-dir build/windows -j $(JOBS) --output-on-failure --repeat until-pass:2; \
	  status=$$?; \
	  tools/wine-run.sh --stop; exit $$status

# The .deb installs into a throwaway root, runs and removes cleanly.
test-package: package
	tests/package/check_package.sh build/package

# Every include in src/ points down the floors of the house (tools/check-layers.py).
check-layers:
	python3 tools/check-layers.py

test-release: build build-update-test
	ctest --preset release -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS)

test-tsan: build-tsan
	ctest --preset tsan -j $(JOBS)

# Each fuzz target for a short while in every test run, for longer on demand.
FUZZ_SECONDS ?= 600
test-fuzz: build-fuzz
	tools/run-fuzzers.sh 30

fuzz: build-fuzz
	tools/run-fuzzers.sh $(FUZZ_SECONDS)

# The crash loop of the tests, with many more kills.
SOAK_KILLS ?= 5000
soak: build
	NIMBREL_KILLS=$(SOAK_KILLS) build/release/nimbrel_tests --gtest_filter='CrashSafety.*'

bench: build
	build/release/nimbrel_bench --benchmark_counters_tabular=true

# The real program under Xvfb: start-up, capture latency, idle CPU and memory; the page's
# drawing speed with 500 entries.
bench-desktop: build
	python3 bench/desktop_bench.py
	python3 bench/page_bench.py

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
