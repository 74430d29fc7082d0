# Entry points: `make` builds build/ifreport, `make run` runs it, `make test`
# brings what the tests need and builds and runs every test through ctest.
#
# Every entry point runs CMake's configure step first. It takes a fraction of
# a second on a configured tree, starts afresh from a configure that did not
# finish, and finds packages installed since (GoogleTest, Google Benchmark).
# The steps are quiet unless they fail; `make V=1 ...` shows everything.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Extra CMake settings, such as -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON.
CMAKE_FLAGS ?=
V ?= 0
export V JOBS

ifeq ($(V),1)
Q :=
else
Q := @
MAKEFLAGS += --no-print-directory
endif

configure = $(Q)tools/cmake-step.sh configure $(1) $(2) $(CMAKE_FLAGS)
build = $(Q)tools/cmake-step.sh build $(1) $(2)
# The Makefile's own builds link statically: the program starts in about half
# the time and touches a third of the memory (docs/performance.md). Plain
# CMake, as distributions build, links dynamically.
RELEASE = -DCMAKE_BUILD_TYPE=Release -DIFREPORT_STATIC=ON

.PHONY: all run test clean bench test-sanitize fuzz install uninstall dist deb test-cross test-i386 \
  analyze

# The package groups of tools/install-deps.sh that each entry point brings.
deps_all := build
deps_run := build
deps_install := build
deps_uninstall := build
deps_test := build test
deps_test-sanitize := build test
deps_deb := build test package
deps_bench := build bench
deps_fuzz := build fuzz
deps_test-cross := build cross
deps_test-i386 := build test i386
deps_analyze := build analysis
deps_dist := dist
# For install-deps' advice: the command to run again.
export IFREPORT_MAKE_GOAL := $(or $(MAKECMDGOALS),all)

# Run as root in a tree that belongs to someone else (`sudo make test` in a
# clone of one's own), make installs the missing packages as root, then does
# the rest as the tree's owner, so that no file of root's is left in the
# tree; `make install` and `make uninstall` build as the owner and install
# as root. Files of root's that earlier runs left are given back to the
# owner, or named in one line when make runs as someone else.
owner_check := $(shell tools/require-owner.sh)
ifeq ($(owner_check),as-owner)
goals := $(or $(MAKECMDGOALS),all)
goal_deps := $(strip $(foreach goal,$(goals),$(deps_$(goal))))
.PHONY: as-owner
$(goals): as-owner
	@:
as-owner:
	$(Q)$(if $(goal_deps),tools/install-deps.sh $(goal_deps))
	$(Q)tools/require-owner.sh --run $(MAKE) $(filter-out install uninstall,$(goals)) \
	  $(if $(filter install uninstall,$(goals)),all)
	$(Q)$(if $(filter install,$(goals)),tools/install-files.sh install $(BUILD_DIR) $(PREFIX))
	$(Q)$(if $(filter uninstall,$(goals)),tools/install-files.sh uninstall $(BUILD_DIR) $(PREFIX))
else
ifneq ($(owner_check),)
$(error $(owner_check))
endif

all:
	$(call configure,$(BUILD_DIR),$(RELEASE))
	$(call build,$(BUILD_DIR),ifreport)

# A reader that leaves early (make run | head -1) ends the program by SIGPIPE,
# as it should; that is no failure of make's.
run: all
	$(Q)./$(BUILD_DIR)/ifreport || [ $$? -eq 141 ]

test:
	$(Q)tools/install-deps.sh $(deps_test)
	$(call configure,$(BUILD_DIR),$(RELEASE))
	$(call build,$(BUILD_DIR))
	$(Q)tools/cmake-step.sh test $(BUILD_DIR)

# Installs bin/ifreport and share/man/man1/ifreport.1 under PREFIX (and
# DESTDIR); /usr/local needs root (`sudo make install`). `make uninstall`
# with the same PREFIX and DESTDIR removes exactly those files. A folder that
# cannot be written is refused in one line, before anything is built.
PREFIX ?= /usr/local
ifneq ($(filter install uninstall,$(MAKECMDGOALS)),)
unwritable := $(shell tools/require-writable.sh "$(DESTDIR)$(PREFIX)" \
  "make $(filter install uninstall,$(MAKECMDGOALS))")
ifneq ($(unwritable),)
$(error $(unwritable))
endif
endif
install uninstall:
	$(call configure,$(BUILD_DIR),$(RELEASE))
	$(call build,$(BUILD_DIR),ifreport)
	$(Q)tools/install-files.sh $@ $(BUILD_DIR) $(PREFIX)

# The release tarball ifreport-VERSION.tar.gz, made from the last commit (not
# the working tree), so that it has the same bytes whenever it is made. The
# version is the one in project() in CMakeLists.txt.
VERSION := $(shell sed -n 's/^project.ifreport VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DIST := ifreport-$(VERSION).tar.gz
dist:
	$(Q)tools/dist.sh $(VERSION)

# The Debian source and binary packages, built by dpkg-buildpackage in DEB_DIR
# from the release tarball (the .orig.tar.gz) and the commit's debian/, as a
# distribution builds them. DEB_BUILD_OPTIONS (such as nocheck) passes through.
# DEB_BUILD_FLAGS go to dpkg-buildpackage (-S for the source package alone).
DEB_DIR ?= build-deb
DEB_BUILD_FLAGS ?=
deb: dist
	$(Q)tools/install-deps.sh $(deps_deb)
	$(Q)rm -rf $(DEB_DIR)
	$(Q)mkdir -p $(DEB_DIR)
	$(Q)cp $(DIST) $(DEB_DIR)/ifreport_$(VERSION).orig.tar.gz
	$(Q)tar -xzf $(DIST) -C $(DEB_DIR)
	$(Q)git -c tar.umask=0022 archive --prefix=ifreport-$(VERSION)/debian/ HEAD:debian | tar -x -C $(DEB_DIR)
	$(Q)tools/run-quietly.sh deb $(DEB_DIR)/build.log \
	  sh -c 'cd $(DEB_DIR)/ifreport-$(VERSION) && exec dpkg-buildpackage -us -uc $(DEB_BUILD_FLAGS)'
	$(Q)[ "$(V)" = 1 ] || tools/deb-summary.sh $(DEB_DIR)

clean:
	rm -rf $(BUILD_DIR)

# Micro-benchmarks of the core, then the whole-process comparison in network
# namespaces; see docs/performance.md for how long it takes.
bench:
	$(Q)tools/require-namespaces.sh "make bench"
	$(Q)tools/install-deps.sh $(deps_bench)
	$(call configure,$(BUILD_DIR),$(RELEASE))
	$(call build,$(BUILD_DIR),ifreport floor micro_bench)
	$(Q)./$(BUILD_DIR)/bench/micro_bench
	$(Q)bench/run.sh $(BUILD_DIR) $(BUILD_DIR)/bench-results

# Every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_DIR ?= build-sanitize
test-sanitize:
	$(Q)tools/install-deps.sh $(deps_test-sanitize)
	$(call configure,$(SANITIZE_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DIFREPORT_SANITIZE=ON)
	$(call build,$(SANITIZE_DIR))
	$(Q)tools/cmake-step.sh test $(SANITIZE_DIR)

# The fuzz targets (clang, libFuzzer), each for FUZZ_SECONDS.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	$(Q)tools/install-deps.sh $(deps_fuzz)
	$(call configure,$(FUZZ_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DIFREPORT_FUZZ=ON -DBUILD_TESTING=OFF)
	$(call build,$(FUZZ_DIR))
	$(Q)fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# The unit tests built for Debian's other release architectures with Debian's
# cross compilers, run under qemu-user.
test-cross:
	$(Q)tools/install-deps.sh $(deps_test-cross)
	$(Q)tools/test-cross.sh

# The program and every test built for i386 and run natively, against the
# real kernel, as `make test` runs them for amd64.
test-i386:
	$(Q)tools/install-deps.sh $(deps_test-i386)
	$(Q)tools/test-i386.sh

# clang-tidy and cppcheck on src/; any finding fails.
analyze:
	$(Q)tools/install-deps.sh $(deps_analyze)
	$(Q)tools/analyze.sh
endif
