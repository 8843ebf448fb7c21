# Set-up, build and test entry points. Every target installs what is missing first.
BUILD_DIR ?= out
ASAN_DIR ?= out/asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARROWIND_WERROR=ON
PREFIX ?= /usr/local
DESTDIR ?=

# Every tree compiles through ccache when it is installed (CMakeLists.txt).
# The cache stays outside the clone (~/.cache/ccache unless CCACHE_DIR says
# otherwise); paths inside the clone are hashed relative to it and the
# working folder not at all, so a clone in another folder reuses the cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: all deps build run check thread-safety test native-test asan-build asan-test e2e-test \
	install uninstall package install-test clean

all: build

deps:
	@scripts/install-deps --tests

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) -DQUARROWIND_TESTS=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the program and what it needs at run time: no test packages are
# installed and only the program's own targets are built. A tree that
# `make build` configured keeps its tests; a new one is set up without them.
run:
	@scripts/install-deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) \
	  $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DQUARROWIND_TESTS=OFF) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target quarrowind
	$(BUILD_DIR)/quarrowind

# The loop while working: the native build, its unit and integration tests,
# and clang's lock analysis over src/ (a syntax-only pass of a few seconds).
check: build
	@$(MAKE) --no-print-directory native-test thread-safety

# -Wthread-safety -Werror over every source under src/ (base/mutex.h).
thread-safety: build
	@scripts/check-thread-safety $(BUILD_DIR)

# The whole matrix, as CI runs it.
test: build
	@$(MAKE) --no-print-directory native-test install-test asan-test e2e-test tsan-test fuzz-smoke

# Unit and integration tests of the native build.
native-test:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The tree built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan-build: deps
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARROWIND_WERROR=ON \
	  -DQUARROWIND_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)

# The unit and integration tests once more under the sanitizers.
asan-test: asan-build
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# The browser client in Debian's Chromium against the sanitized program.
e2e-test: asan-build
	@scripts/install-e2e
	e2e/run $(ASAN_DIR)/quarrowind

# Installs the program of the native tree below $(DESTDIR)$(PREFIX), stripped.
# Run `make` first when installing with sudo, so the tree stays yours.
install:
	@test -x $(BUILD_DIR)/quarrowind || $(MAKE) --no-print-directory build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip
	@sed 's|^|$(DESTDIR)|' $(BUILD_DIR)/install_manifest.txt > $(BUILD_DIR)/installed-files

# Removes what the last `make install` installed. (cmake's own
# install_manifest.txt is also rewritten by packaging and the install check.)
uninstall:
	@test -f $(BUILD_DIR)/installed-files || { echo "Nichts installiert: $(BUILD_DIR)/installed-files fehlt." >&2; exit 1; }
	xargs -d '\n' rm -f < $(BUILD_DIR)/installed-files
	rm -f $(BUILD_DIR)/installed-files

# The Debian package $(BUILD_DIR)/quarrowind_<version>_<arch>.deb of the native tree.
package: build
	@scripts/install-deps --package
	@rm -f $(BUILD_DIR)/quarrowind_*.deb
	cpack --config $(BUILD_DIR)/CPackConfig.cmake -B $(BUILD_DIR)

# Installs into a temporary folder and inspects the package, installing
# nothing on this machine.
install-test: package
	scripts/check-install $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)

# Fuzzing with libFuzzer in a clang tree of its own (coverage, ASan, UBSan).
# `make fuzz-smoke` (part of `make test`) gives the same answer on every
# machine for the same commit: it replays every stored regression input and
# seed, then fuzzes each target from the checked-in seeds only, with a fixed
# seed and a fixed number of executions (fuzz/smoke). `make fuzz` runs every
# target FUZZ_SECONDS long and continues from the corpus the last run on this
# machine left (${XDG_CACHE_HOME:-~/.cache}/quarrowind/fuzz, or
# $QUARROWIND_FUZZ_CORPUS), adding the third-party corpus (fuzz/run).
# `make fuzz-coverage` replays those corpora in a tree built with
# source-based coverage and prints line and branch coverage of the parsers and
# guards. FUZZ_TARGETS picks targets (default: all); findings go to
# $(FUZZ_DIR)/fuzz-findings.
FUZZ_DIR ?= out/fuzz
FUZZ_COVERAGE_DIR ?= out/fuzz-coverage
FUZZ_SECONDS ?= 600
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
	fuzz/smoke $(FUZZ_DIR) $(FUZZ_TARGETS)

fuzz-coverage:
	$(call build-fuzzers,$(FUZZ_COVERAGE_DIR),-DQUARROWIND_FUZZ_COVERAGE=ON)
	fuzz/coverage $(FUZZ_COVERAGE_DIR) $(FUZZ_TARGETS)

# The concurrency tests (the shared mutex, refresh runs, the HTTP server
# with simultaneous requests, the store, the fetcher against its local
# servers) once more under ThreadSanitizer, in a tree of their own. Any
# reported race fails the run (exit status 66). -Wno-tsan: g++ notes that
# the fences inside Boost.Asio are not modelled by ThreadSanitizer; that
# note is not a fault of ours.
TSAN_DIR ?= out/tsan
TSAN_TESTS ?= base/base_test refresh/refresh_test http/http_test store/store_test fetch/fetch_test reader/reader_test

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
