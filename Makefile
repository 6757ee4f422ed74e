# The two commands that matter: `make run` and `make test`. Each installs what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
CMAKE_GEN  := -G Ninja
JOBS       ?= $(shell nproc)
# `make fuzz` runs every fuzz target this many seconds.
FUZZ_SECONDS ?= 60

# Any sanitizer report fails the run: ASan and UBSan stop at the first error (the build has
# -fno-sanitize-recover=all), leaks are looked for when the tests stop the server, and TSan stops
# at the first race.
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

.PHONY: all deps build build-asan build-tsan build-fuzz run test fuzz bench clean

all: build

deps:
	scripts/install-deps

build:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUORVET_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

build-tsan:
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVET_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)

# The fuzz targets: a clang project of their own (see fuzz/CMakeLists.txt).
build-fuzz:
	cmake -S fuzz -B $(FUZZ_BUILD) $(CMAKE_GEN)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

run: deps build
	./$(BUILD)/quorvet

# Every suite on the plain build; unit and black-box again under ASan + UBSan; the concurrency
# tests under TSan; a few seconds of each fuzz target.
test: deps build build-asan build-tsan build-fuzz
	cd $(BUILD) && ctest --output-on-failure
	cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -R '^(unit|http)$$'
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -L concurrency
	cd $(FUZZ_BUILD) && ctest --output-on-failure

fuzz: deps build-fuzz
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: 
	scripts/install-deps --bench
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUORVET_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	bench/run-all

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) build-bench
