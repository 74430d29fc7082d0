# Short names for the commands that build, test, install and package
# ifreport: each goal runs the commands written under it, and `make -n GOAL`
# prints them. The tools' own output goes to standard error, so that the
# standard output of `make run` is the report alone.
#
# As root, `make`, `make run`, `make test` and `make deb` first bring the
# Debian packages they need (tools/install-deps.sh, through apt); as anyone
# else, a missing package stops them with the command to run as root.
BUILD_DIR ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# Extra CMake settings, such as -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON.
CMAKE_FLAGS ?=
export DESTDIR

# The Makefile's own builds are optimised and link statically; plain CMake,
# as distributions build, links dynamically.
release := -DCMAKE_BUILD_TYPE=Release -DIFREPORT_STATIC=ON
configure = cmake -S . -B $(1) $(2) $(CMAKE_FLAGS) >&2
# CMake's make runs JOBS jobs as a make of its own (make shares its
# jobserver only with the commands it knows to be makes).
build = MAKEFLAGS= MAKELEVEL= cmake --build $(1) -j $(JOBS) $(2) >&2
ctest = cd $(1) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The goals share build folders, so they run one after another; the builds
# in them run in parallel.
.NOTPARALLEL:
.PHONY: all run test install uninstall clean dist deb bench test-sanitize fuzz test-cross \
  test-i386 analyze

all:
	@tools/install-deps.sh build
	@$(call configure,$(BUILD_DIR),$(release))
	@$(call build,$(BUILD_DIR),--target ifreport)

# A reader that leaves early (make run | head -1) ends the program by SIGPIPE,
# as it should; that is no failure.
run: all
	@./$(BUILD_DIR)/ifreport || [ $$? -eq 141 ]

# The tests are asked for, so that a build folder without GoogleTest stops
# here and says what to install.
test:
	@tools/install-deps.sh test
	@$(call configure,$(BUILD_DIR),$(release) -DBUILD_TESTING=ON)
	@$(call build,$(BUILD_DIR))
	@$(call ctest,$(BUILD_DIR))

# What `make` built, bin/ifreport and share/man/man1/ifreport.1, under
# DESTDIR and PREFIX; `make uninstall` with the same two removes them. It
# builds nothing: under sudo a build would leave build/ to root. CMake
# rewrites its list of the files it installed in place: one that `sudo make
# install` left is removed first, so that an install as the tree's owner can
# write its own.
install:
	@[ -x $(BUILD_DIR)/ifreport ] || { echo "install: nothing built in $(BUILD_DIR)/; run make first, as yourself" >&2; exit 1; }
	@rm -f $(BUILD_DIR)/install_manifest.txt
	@cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

uninstall:
	@rm -fv "$(DESTDIR)$(PREFIX)/bin/ifreport" "$(DESTDIR)$(PREFIX)/share/man/man1/ifreport.1"

clean:
	rm -rf $(BUILD_DIR)

# The tarball of the last commit's upstream tree: ifreport-VERSION.tar.gz
# where that is the release's, else named as a snapshot after it.
dist:
	@tools/dist.sh

# The Debian source and binary packages in DEB_DIR, built by
# dpkg-buildpackage from that tarball and the commit's debian/, with the
# whole test suite. DEB_BUILD_OPTIONS (nocheck skips the tests) passes
# through; DEB_BUILD_FLAGS go to dpkg-buildpackage (-S for the source
# package alone).
DEB_DIR ?= build-deb
DEB_BUILD_FLAGS ?=
deb:
	@tools/install-deps.sh package
	@tools/dist.sh $(DEB_DIR)
	@cd $(DEB_DIR)/ifreport-*/ && MAKEFLAGS= MAKELEVEL= dpkg-buildpackage -us -uc $(DEB_BUILD_FLAGS) >&2

# Micro-benchmarks of the core, then the whole program against its peers in
# network namespaces (docs/performance.md).
bench:
	@tools/install-deps.sh build bench
	@$(call configure,$(BUILD_DIR),$(release) -DIFREPORT_BENCHMARKS=ON)
	@$(call build,$(BUILD_DIR),--target ifreport floor micro_bench)
	@./$(BUILD_DIR)/bench/micro_bench && bench/run.sh $(BUILD_DIR) $(BUILD_DIR)/bench-results

# Every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_DIR ?= build-sanitize
test-sanitize:
	@tools/install-deps.sh test
	@$(call configure,$(SANITIZE_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DIFREPORT_SANITIZE=ON \
	  -DBUILD_TESTING=ON)
	@$(call build,$(SANITIZE_DIR))
	@$(call ctest,$(SANITIZE_DIR))

# The fuzz targets (clang, libFuzzer), each for FUZZ_SECONDS.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@tools/install-deps.sh build fuzz
	@$(call configure,$(FUZZ_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DIFREPORT_FUZZ=ON -DBUILD_TESTING=OFF)
	@$(call build,$(FUZZ_DIR))
	@fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# The unit tests built for Debian's other release architectures, run under
# qemu-user; the program and every test built for i386, run natively.
test-cross:
	@tools/install-deps.sh build cross
	@tools/test-cross.sh
test-i386:
	@tools/install-deps.sh build test i386
	@tools/test-i386.sh

# Formatting, clang-tidy and cppcheck; any finding fails.
analyze:
	@tools/install-deps.sh build analysis
	@tools/analyze.sh
