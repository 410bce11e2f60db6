# Builds every tool for the host and, statically on musl, for MIPS32 (both byte
# orders), 32-bit ARM (ARMv7 hard-float and ARMv5TE soft-float) and 64-bit ARM.
#   make              the tools of all six builds (the three tools and the multi-call
#                     binary), into build/{host,mipsel,mips,armhf,armel,aarch64}/bin
#   make host|mipsel|mips|armhf|armel|aarch64   the same for one build (tools-TARGET too)
#   make check        build every test into the same six build directories and run them
#   make tests-TARGET the tools and the tests of one build, not run
#   make check-asan   host build with AddressSanitizer and UBSan, unit and black-box tests
#   make bench        the benchmark table, and the charts in doc/ drawn from it
#   WERROR=1          treat warnings as errors
#   make install      one build's tools into $(DESTDIR)$(PREFIX)/bin, manual pages into
#                     .../share/man/man1; TARGET=host|mipsel|mips|armhf|armel|aarch64 (host), PREFIX (/usr/local);
#                     MULTICALL=1: the multi-call binary embedded-tools and a link per tool
#   make dist         release archives build/dist/NAME-VERSION-TARGET.tar.gz (each cross target),
#                     and NAME-multicall-VERSION-TARGET.tar.gz with the multi-call form
#   make check-dist   verify the archives and the install layout, lint the manual pages
#   make check-repro  two clean builds in two directories give identical binaries and archives
#   make check-deb    the Debian package embedded-tools for amd64, armhf, armel and arm64 under
#                     build/deb, linted, installed, tested and purged (run as root)
#   make check-toolchains  build, install (cmake --install) and test with clang, libc++ and
#                     an unprivileged user, as firmware build systems do
#   make fuzz         every libFuzzer target of fuzz/ for FUZZ_SECONDS (60) each, host only
#   make fuzz-smoke   the same for FUZZ_SMOKE_SECONDS (5) each, as CI runs it
#   make soak         long inputs through the host build, memory measured (minutes)
TARGETS := host mipsel mips armhf armel aarch64
JOBS ?= $(shell nproc)
WERROR ?= 0
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DWERROR=$(if $(filter 1,$(WERROR)),ON,OFF)

CROSS_TARGETS := $(filter-out host,$(TARGETS))
toolchain_host :=
$(foreach t,$(CROSS_TARGETS),$(eval toolchain_$(t) := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/$(t).cmake))

# Each build runs its compiler jobs in parallel itself; the targets one after
# another, so two never install packages at once.
.NOTPARALLEL:

# The router targets link musl: Debian's package for each, but for mips, which
# Debian has no port for, built from Debian's musl source package once into
# build/musl (scripts/build-musl).
MUSL_BUILT := mips

.PHONY: all deps $(TARGETS) $(addprefix tools-,$(TARGETS)) $(addprefix tests-,$(TARGETS)) \
	check check-asan bench clean

all: $(TARGETS)

# Every target below asks scripts/install-deps only for the groups it needs:
# the tools alone need cmake, make and the compilers.
deps:
	@scripts/install-deps

# One build directory per target, shared by the tools and the tests: make
# configures it with BUILD_TESTING=OFF and builds the tools in both forms, make
# check switches the tests on in the same directory and builds them. Either
# switch leaves the tools' compile and link lines as they were, so the objects
# one has built are up to date for the other.
$(TARGETS): %: tools-%

$(addprefix tools-,$(TARGETS)): tools-%:
	@scripts/install-deps $*
	@$(if $(filter $*,$(MUSL_BUILT)),scripts/build-musl $*)
	@cmake -S . -B build/$* $(CMAKE_FLAGS) -DBUILD_TESTING=OFF $(toolchain_$*) >/dev/null
	@cmake --build build/$* -j $(JOBS) -- --no-print-directory

$(addprefix tests-,$(TARGETS)): tests-%:
	@scripts/install-deps $* check
	@$(if $(filter $*,$(MUSL_BUILT)),scripts/build-musl $*)
	@cmake -S . -B build/$* $(CMAKE_FLAGS) -DBUILD_TESTING=ON $(toolchain_$*) >/dev/null
	@cmake --build build/$* -j $(JOBS) -- --no-print-directory

tools-%:
	@echo "unknown target '$*': use one of $(TARGETS)" >&2; exit 2

tests-%:
	@echo "unknown target '$*': use one of $(TARGETS)" >&2; exit 2

check: $(addprefix tests-,$(TARGETS))
	@scripts/check $(addprefix build/,$(TARGETS))

check-asan:
	@scripts/install-deps host check
	@cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON -DWERROR=$(if $(filter 1,$(WERROR)),ON,OFF) >/dev/null
	@cmake --build build/asan -j $(JOBS) -- --no-print-directory
	@scripts/check build/asan

# The charts in doc/ are drawn from what this run measured (bench/charts.py).
bench: all
	@scripts/install-deps check
	@bench/run

clean:
	rm -rf build

# Packaging. The tools alone are built for it (tools-TARGET), not the tests.
DIST_NAME := embedded-tools
VERSION := $(shell cat VERSION)
MULTICALL ?= 0
DIST_TARGETS := $(CROSS_TARGETS)
TARGET ?= host
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: install dist check-dist check-repro

# The build's own install rules, as a firmware build system runs them.
install: tools-$(TARGET)
	@DESTDIR="$(DESTDIR)" cmake --install build/$(TARGET) --prefix "$(PREFIX)" \
	  --component $(if $(filter 1,$(MULTICALL)),multicall,separate) >/dev/null

dist: tools-host $(addprefix tools-,$(DIST_TARGETS))
	@scripts/dist build/dist $(DIST_NAME) $(VERSION) $(DIST_TARGETS)

check-dist: dist
	@scripts/install-deps dist
	@scripts/check-dist build/dist $(DIST_NAME) $(VERSION) $(DIST_TARGETS)

check-repro:
	@scripts/install-deps host $(DIST_TARGETS)
	@scripts/check-repro $(DIST_TARGETS)

# The Debian package, dynamically linked against the system's C library:
# built by dpkg-buildpackage from copies of the tree in build/deb, natively
# and cross (see scripts/check-deb).
.PHONY: check-deb

check-deb:
	@scripts/install-deps deb
	@scripts/check-deb

# Fuzzing and the soak run on the host only and are not part of check.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5

.PHONY: fuzz fuzz-smoke soak

fuzz:
	@scripts/install-deps fuzz
	@WERROR=$(WERROR) scripts/fuzz --seconds $(FUZZ_SECONDS)

fuzz-smoke:
	@scripts/install-deps fuzz
	@WERROR=$(WERROR) scripts/fuzz --seconds $(FUZZ_SMOKE_SECONDS)

soak: host
	@scripts/install-deps check
	@scripts/soak

# The tools built as a firmware build system builds them, with toolchains the
# project does not otherwise use (clang for MIPS and ARM, clang with libc++, an
# unprivileged user with a bare PATH), installed by cmake --install and checked
# by the black-box suite (minutes; not part of check). See scripts/check-toolchains.
.PHONY: check-toolchains

check-toolchains:
	@scripts/install-deps toolchains
	@scripts/check-toolchains

# Smoke suite inside Debian's own kernels under full-system qemu (minutes; not
# part of check). See scripts/check-system.
.PHONY: check-system

check-system: mipsel armhf aarch64
	@scripts/install-deps system
	@scripts/check-system
