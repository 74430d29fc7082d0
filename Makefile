# Entry points: `make` builds build/ifreport, `make run` runs it, `make test`
# builds and runs every test through ctest.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all run test clean configure bench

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

clean:
	rm -rf $(BUILD_DIR)

# Micro-benchmarks of the core, then the whole-process comparison in network
# namespaces (needs hyperfine, gnuplot-nox, time, net-tools, libbenchmark-dev).
bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ifreport floor micro_bench
	./$(BUILD_DIR)/bench/micro_bench
	bench/run.sh $(BUILD_DIR) $(BUILD_DIR)/bench-results
