# Entry points: `make` builds build/ifreport, `make run` runs it, `make test`
# builds and runs every test through ctest.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all run test clean configure bench test-sanitize fuzz install deb

all: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ifreport

configure: $(BUILD_DIR)/CMakeCache.txt

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

run: all
	./$(BUILD_DIR)/ifreport

test: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Installs bin/ifreport and share/man/man1/ifreport.1 under PREFIX.
PREFIX ?= /usr/local
install: all
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package, in build-deb/. It links the C library dynamically, as
# Debian requires, and keeps the C++ runtime static.
DEB_DIR ?= build-deb
deb:
	cmake -S . -B $(DEB_DIR) -DCMAKE_BUILD_TYPE=Release -DIFREPORT_DEBIAN_LAYOUT=ON \
	  -DIFREPORT_STATIC=OFF -DIFREPORT_STATIC_RUNTIME=ON -DBUILD_TESTING=OFF
	cmake --build $(DEB_DIR) -j $(JOBS) --target ifreport compressed_docs
	cd $(DEB_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR)

# Micro-benchmarks of the core, then the whole-process comparison in network
# namespaces (needs hyperfine, gnuplot-nox, time, net-tools, libbenchmark-dev).
bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ifreport floor micro_bench
	./$(BUILD_DIR)/bench/micro_bench
	bench/run.sh $(BUILD_DIR) $(BUILD_DIR)/bench-results

# Every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_DIR ?= build-sanitize
test-sanitize:
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIFREPORT_SANITIZE=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets (clang, libFuzzer), each for FUZZ_SECONDS.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DIFREPORT_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)
