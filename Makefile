# Entry points: `make` builds build/ifreport, `make run` runs it, `make test`
# brings what the tests need and builds and runs every test through ctest.
#
# Every entry point runs CMake's configure step first. It takes a fraction of
# a second on a configured tree, mends a configure that failed before, and
# finds packages installed since (GoogleTest, Google Benchmark).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Extra CMake settings, such as -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON.
CMAKE_FLAGS ?=

configure = cmake -S . -B $(1) $(2) $(CMAKE_FLAGS)

.PHONY: all run test clean bench test-sanitize fuzz install deb test-cross analyze

all:
	$(call configure,$(BUILD_DIR),-DCMAKE_BUILD_TYPE=Release -DIFREPORT_STATIC=ON)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ifreport

run: all
	./$(BUILD_DIR)/ifreport

test:
	tools/install-deps.sh build test
	$(call configure,$(BUILD_DIR),-DCMAKE_BUILD_TYPE=Release -DIFREPORT_STATIC=ON)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# Installs bin/ifreport and share/man/man1/ifreport.1 under PREFIX.
PREFIX ?= /usr/local
install: all
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package, in build-deb/, built as Debian builds packages: flags
# from dpkg-buildflags with all hardening, reproducibly (packaging/build-deb.sh).
# It links the C library dynamically, as Debian requires, and keeps the C++
# runtime static.
DEB_DIR ?= build-deb
deb:
	tools/install-deps.sh build package
	packaging/build-deb.sh $(DEB_DIR)

clean:
	rm -rf $(BUILD_DIR)

# Micro-benchmarks of the core, then the whole-process comparison in network
# namespaces; see docs/performance.md for how long it takes.
bench:
	tools/install-deps.sh build bench
	$(call configure,$(BUILD_DIR),-DCMAKE_BUILD_TYPE=Release -DIFREPORT_STATIC=ON)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ifreport floor micro_bench
	./$(BUILD_DIR)/bench/micro_bench
	bench/run.sh $(BUILD_DIR) $(BUILD_DIR)/bench-results

# Every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_DIR ?= build-sanitize
test-sanitize:
	tools/install-deps.sh build test
	$(call configure,$(SANITIZE_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DIFREPORT_SANITIZE=ON)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The fuzz targets (clang, libFuzzer), each for FUZZ_SECONDS.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	tools/install-deps.sh build fuzz
	$(call configure,$(FUZZ_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DIFREPORT_FUZZ=ON -DBUILD_TESTING=OFF)
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# The unit tests built for s390x (big-endian) and arm64 with Debian's cross
# compilers, run under qemu-user.
test-cross:
	tools/install-deps.sh build cross
	tools/test-cross.sh

# clang-tidy and cppcheck on src/; any finding fails.
analyze:
	tools/install-deps.sh build analysis
	tools/analyze.sh
