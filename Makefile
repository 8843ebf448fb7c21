# Set-up, build and test entry points. Every target installs what is missing first.
BUILD_DIR ?= out
ASAN_DIR ?= out/asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARROWIND_WERROR=ON

.PHONY: all deps build run test native-test asan-test e2e-test clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/quarrowind

test: build
	@$(MAKE) --no-print-directory native-test e2e-test asan-test tsan-test fuzz-smoke

# Unit and integration tests of the native build.
native-test:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer:
# unit and integration tests, then the browser tests against the sanitized program.
asan-test: deps
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARROWIND_WERROR=ON \
	  -DQUARROWIND_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)
	@scripts/install-e2e
	e2e/run $(ASAN_DIR)/quarrowind

# The browser client in Debian's Chromium against the real program.
e2e-test:
	@scripts/install-e2e
	e2e/run $(BUILD_DIR)/quarrowind

clean:
	rm -rf $(BUILD_DIR)

# Fuzzing with libFuzzer in a clang tree of its own (coverage, ASan, UBSan):
# `make fuzz` runs every target FUZZ_SECONDS long, `make fuzz-smoke` about
# 20 s each and fails on any finding. FUZZ_TARGETS picks targets (default:
# all). Each run continues from the corpus the last run on this machine left
# (${XDG_CACHE_HOME:-~/.cache}/quarrowind/fuzz, or $QUARROWIND_FUZZ_CORPUS);
# findings go to $(FUZZ_DIR)/fuzz-findings. `make fuzz-coverage` replays those
# corpora in a tree built with source-based coverage and prints line and
# branch coverage of the parsers and guards.
FUZZ_DIR ?= out/fuzz
FUZZ_COVERAGE_DIR ?= out/fuzz-coverage
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 20
FUZZ_TARGETS ?=

# $(1): build tree, $(2): extra CMake options.
define build-fuzzers
	@scripts/install-deps --fuzz
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(1) -G Ninja -DQUARROWIND_FUZZ=ON -DQUARROWIND_WERROR=ON $(2) >/dev/null
	@cmake --build $(1) -j $(JOBS) --target fuzzers
endef

.PHONY: fuzz fuzz-smoke fuzz-coverage

fuzz:
	$(call build-fuzzers,$(FUZZ_DIR),-DQUARROWIND_FUZZ_COVERAGE=OFF)
	fuzz/run $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

fuzz-smoke:
	$(call build-fuzzers,$(FUZZ_DIR),-DQUARROWIND_FUZZ_COVERAGE=OFF)
	fuzz/run $(FUZZ_DIR) $(FUZZ_SMOKE_SECONDS) $(FUZZ_TARGETS)

fuzz-coverage:
	$(call build-fuzzers,$(FUZZ_COVERAGE_DIR),-DQUARROWIND_FUZZ_COVERAGE=ON)
	fuzz/coverage $(FUZZ_COVERAGE_DIR) $(FUZZ_TARGETS)

# The concurrency tests (refresh runs, the HTTP server with simultaneous
# requests, the store, the fetcher against its local servers) once more under
# ThreadSanitizer, in a tree of their own. Any reported race fails the run
# (exit status 66). -Wno-tsan: g++ notes that the fences inside Boost.Asio
# are not modelled by ThreadSanitizer; that note is not a fault of ours.
TSAN_DIR ?= out/tsan
TSAN_TESTS ?= refresh/refresh_test http/http_test store/store_test fetch/fetch_test

.PHONY: tsan-test

tsan-test: deps
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARROWIND_WERROR=ON \
	  -DQUARROWIND_SANITIZE=thread -DCMAKE_CXX_FLAGS=-Wno-tsan >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target $(notdir $(TSAN_TESTS))
	@status=0; for test in $(TSAN_TESTS); do \
	  echo "== $$test (ThreadSanitizer)"; \
	  QUARROWIND_SOURCE_DIR=$(CURDIR) QUARROWIND_BINARY_DIR=$(abspath $(TSAN_DIR)) \
	    TSAN_OPTIONS="second_deadlock_stack=1 history_size=4 $$TSAN_OPTIONS" \
	    $(TSAN_DIR)/tests/$$test --gtest_brief=1 || status=1; \
	done; exit $$status
