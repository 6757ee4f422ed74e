# The two commands that matter: `make run` and `make test`. Each installs what is missing first:
# `make run` only what building and running need, `make test` the test tools as well.
# `make run` and `make install` use their own build (Release, the server alone), so that building
# to run costs no test code and no debug information, and never reconfigures the test build.
RUN_BUILD  ?= build-run
BUILD      ?= build
LIBCXX_BUILD   ?= build-libcxx
PORTABLE_BUILD ?= build-portable
ARM64_BUILD    ?= build-arm64
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
CMAKE_GEN  := -G Ninja
JOBS       ?= $(shell nproc)
PREFIX     ?= $(HOME)/.local
# GoogleTest's sources, which builds for another C++ library or machine compile for themselves.
GTEST_SRC  ?= /usr/src/googletest
# Optimised, without debug information: the builds that are only run, or only checked for
# correctness on another toolchain or system interface.
RELEASE    := -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
# `make fuzz` runs every fuzz target this many seconds.
FUZZ_SECONDS ?= 60

# Any sanitizer report fails the run: ASan and UBSan stop at the first error (the build has
# -fno-sanitize-recover=all), leaks are looked for when the tests stop the server, and TSan stops
# at the first race.
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

.PHONY: all deps deps-run build build-run build-asan build-tsan build-fuzz build-libcxx \
        build-portable build-arm64 run test test-arm64 fuzz bench install uninstall clean

all: build

deps-run:
	scripts/install-deps

deps:
	scripts/install-deps --test

build-run:
	cmake -S . -B $(RUN_BUILD) $(CMAKE_GEN) $(RELEASE) -DQUORVET_TESTS=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS)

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

# clang with libc++, the toolchain of terminal environments on phones. Not libc++ 16: its
# std::expected keeps the has-value flag in the value's tail padding, where copying the value in
# overwrites it.
build-libcxx:
	cmake -S . -B $(LIBCXX_BUILD) $(CMAKE_GEN) $(RELEASE) -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_C_COMPILER=clang-19 \
	  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ \
	  -DQUORVET_GTEST_SOURCE=$(GTEST_SRC)
	cmake --build $(LIBCXX_BUILD) -j $(JOBS)

# The portable POSIX paths in place of the Linux-only system calls.
build-portable:
	cmake -S . -B $(PORTABLE_BUILD) $(CMAKE_GEN) $(RELEASE) -DQUORVET_PORTABLE=ON
	cmake --build $(PORTABLE_BUILD) -j $(JOBS)

# 64-bit ARM, cross-compiled; its tests run under qemu-user.
build-arm64:
	cmake -S . -B $(ARM64_BUILD) $(CMAKE_GEN) $(RELEASE) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake -DQUORVET_GTEST_SOURCE=$(GTEST_SRC)
	cmake --build $(ARM64_BUILD) -j $(JOBS)

run: deps-run build-run
	./$(RUN_BUILD)/quorvet

# Every suite on the plain build; unit and black-box again under ASan + UBSan; the concurrency
# tests under TSan; a few seconds of each fuzz target; unit and black-box with clang and libc++,
# and with the portable system calls; the install and uninstall script.
test: deps build build-asan build-tsan build-fuzz build-libcxx build-portable
	cd $(BUILD) && ctest --output-on-failure
	cd $(LIBCXX_BUILD) && ctest --output-on-failure -R '^(unit|http)$$'
	cd $(PORTABLE_BUILD) && ctest --output-on-failure -R '^(unit|http)$$'
	cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -R '^(unit|http)$$'
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -L concurrency
	cd $(FUZZ_BUILD) && ctest --output-on-failure
	tests/install/run

test-arm64:
	scripts/install-deps --arm64
	$(MAKE) build-arm64
	cd $(ARM64_BUILD) && ctest --output-on-failure -R '^(unit|http)$$'

fuzz: deps build-fuzz
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: 
	scripts/install-deps --bench
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUORVET_BENCH=ON -DQUORVET_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	bench/run-all

# The server, the front end and a systemd user unit under PREFIX; see the README.
install: deps-run build-run
	scripts/install --prefix "$(PREFIX)" --binary $(RUN_BUILD)/quorvet

# Removes what `make install` put in place, never the data folder.
uninstall:
	scripts/install --prefix "$(PREFIX)" --uninstall

clean:
	rm -rf $(RUN_BUILD) $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(LIBCXX_BUILD) \
	  $(PORTABLE_BUILD) $(ARM64_BUILD) build-bench
