# Set-up, build and test entry points. Every target installs what is missing first.
BUILD_DIR ?= out
ASAN_DIR ?= out/asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARROWIND_WERROR=ON

.PHONY: all deps build run test unit-test asan-test clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/quarrowind

test: build
	@$(MAKE) --no-print-directory unit-test asan-test

unit-test:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: deps
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARROWIND_WERROR=ON \
	  -DQUARROWIND_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) -L unit

clean:
	rm -rf $(BUILD_DIR)
