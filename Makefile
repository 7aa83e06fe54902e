# Entry points for people and CI: set-up, build, tests and the staged install.
# `make run` and `make test` install any missing Debian packages first (tools/install-deps).

BUILD_DIR      ?= build
ASAN_BUILD_DIR ?= build-asan
TSAN_BUILD_DIR ?= build-tsan
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS   ?= 60
FUZZ_PARALLEL  ?= 1
STAGE_DIR      ?= $(CURDIR)/stage
JOBS           ?= $(shell nproc)
CTEST_ARGS     ?=

# What `make run` builds: the four deliverables and what the demo runs beside them.
RUN_TARGETS = vexlogviewer vexdiagnostic ScanTap tvltcpd logdb-gen tvl_fake_agent tvl_with_xvfb

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

SAN_ENV = ASAN_OPTIONS=abort_on_error=0:detect_leaks=1:strict_string_checks=1 \
          UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
          LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0 \
          TSAN_OPTIONS=suppressions=$(CURDIR)/tools/tsan.supp:halt_on_error=1:second_deadlock_stack=1

.PHONY: all deps configure build run test test-asan test-tsan fuzz bench clean

all: build

deps:
	tools/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds the deliverables (not the tests and benchmarks), installs them into a staging folder,
# lists what was installed and starts the log viewer on a demo log.
run: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(RUN_TARGETS)
	rm -rf $(STAGE_DIR)
	DESTDIR=$(STAGE_DIR) cmake --install $(BUILD_DIR)
	tools/show-stage $(STAGE_DIR)
	tools/run-logviewer $(STAGE_DIR) $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD_DIR) $(CMAKE_FLAGS) -DTARVEL_SANITIZE=address -DTARVEL_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	cd $(ASAN_BUILD_DIR) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) -LE no-sanitizer $(CTEST_ARGS)

test-tsan: deps
	cmake -S . -B $(TSAN_BUILD_DIR) $(CMAKE_FLAGS) -DTARVEL_SANITIZE=thread -DTARVEL_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS)
	cd $(TSAN_BUILD_DIR) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) -L threads $(CTEST_ARGS)

# The libFuzzer targets (clang, ASan+UBSan): each runs its corpus, then fuzzes for FUZZ_SECONDS;
# FUZZ_PARALLEL targets at a time. Prints executions, coverage and findings per target.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) $(CMAKE_FLAGS) -DTARVEL_BUILD_FUZZ=ON \
	  -DTARVEL_BUILD_TESTS=OFF -DTARVEL_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzzers
	tools/run-fuzz $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

bench: build
	tools/run-bench $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(TSAN_BUILD_DIR) $(FUZZ_BUILD_DIR) $(STAGE_DIR)
