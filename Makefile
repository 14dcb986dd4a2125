# Front door: `make` builds, `make test` builds and runs every test,
# `make demo` runs a caller's visit on the bundled sample data, `make
# install` installs (PREFIX=... for another place than /usr/local), `make
# deb` builds a Debian package.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo install deb clean test-packages demo-packages \
  deb-packages bench-packages

all: build

# The Debian packages each command needs. Missing ones are installed when
# make runs as root; otherwise make stops before building and names the
# one command to run. Machines without dpkg are not checked.
# libsodium signs and checks the network polls' count packets.
DEMO_PACKAGES := cmake g++ make libsodium-dev
# The tests also need GoogleTest, man (the installation test renders the
# manual pages), tmux and telnet (the tests with real clients), chromium
# and tidy (the tests of the results page and the pictures), and binkd
# (the mailer that carries a network poll's packets between boards).
TEST_PACKAGES := $(DEMO_PACKAGES) libgtest-dev man-db tmux telnet chromium tidy \
  binkd
# make deb: dpkg-shlibdeps finds the package's dependencies.
DEB_PACKAGES := $(DEMO_PACKAGES) dpkg-dev
# make bench: Google Benchmark for the benchmark programs, sqlite3 (the
# yardstick of the answerings a second) and strace (the system calls the
# table counts).
BENCH_PACKAGES := $(DEMO_PACKAGES) libbenchmark-dev sqlite3 strace

define need_packages
	@command -v dpkg >/dev/null 2>&1 || exit 0; \
	missing=$$(for p in $(1); do \
	  dpkg -s $$p >/dev/null 2>&1 || printf '%s ' $$p; done); \
	missing=$${missing% }; [ -z "$$missing" ] && exit 0; \
	if [ "$$(id -u)" != 0 ]; then \
	  echo "make: missing Debian packages; install them with:" >&2; \
	  echo "  sudo apt-get install $$missing" >&2; exit 1; \
	fi; \
	echo "make: installing $$missing"; \
	export DEBIAN_FRONTEND=noninteractive; \
	apt-get update && apt-get install -y --no-install-recommends $$missing
endef

test-packages:
	$(call need_packages,$(TEST_PACKAGES))

demo-packages:
	$(call need_packages,$(DEMO_PACKAGES))

deb-packages:
	$(call need_packages,$(DEB_PACKAGES))

bench-packages:
	$(call need_packages,$(BENCH_PACKAGES))

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Configured again first, so that a GoogleTest installed since the last
# configuration is found; a run with no test at all fails.
test: test-packages
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

demo: demo-packages
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target kavrel kavrel-tool
	sh examples/demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# `make deb` builds the Debian package kavrel_VERSION_ARCH.deb in $(BUILD),
# from a build of its own in $(BUILD)/deb made with Debian's compiler and
# linker flags, every hardening feature on, as dpkg-buildflags gives them
# (the preprocessor's among the compiler's, which CMake does not read).
DEB_BUILD := $(BUILD)/deb
deb: deb-packages
	eval "$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags \
	  --export=sh)" && cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=None \
	  -DKAVREL_TESTS=OFF -DCMAKE_CXX_FLAGS="$$CPPFLAGS $$CXXFLAGS" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$LDFLAGS" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$$LDFLAGS" $(CMAKE_FLAGS)
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB -B $(abspath $(BUILD))

clean:
	rm -rf $(BUILD) demo

# `make bench` runs the benchmarks, which are not tests: the Google
# Benchmark programs (Debian: libbenchmark-dev), then the table of the
# door's figures (bench/run). Configuring again finds a library installed
# since the last run.
.PHONY: bench
bench: bench-packages
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	@test -x $(BUILD)/kavrel_benchmarks || { echo "make bench: Google" \
	  "Benchmark not found; install it (apt-get install libbenchmark-dev)" \
	  "and run make bench again" >&2; exit 1; }
	$(BUILD)/kavrel_benchmarks
	bench/run $(BUILD)
