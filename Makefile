# Front door: `make` builds, `make test` builds and runs every test,
# `make demo` runs a caller's visit on the bundled sample data, `make
# install` installs (PREFIX=... for another place than /usr/local), `make
# deb` builds a Debian package.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo install deb clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target kavrel kavrel-tool
	sh examples/demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# `make deb` builds the Debian package kavrel_VERSION_ARCH.deb in $(BUILD).
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) demo

# `make bench` runs the benchmarks, which are not tests: the Google
# Benchmark programs (Debian: libbenchmark-dev), then the table of the
# door's figures (bench/run). Configuring again finds a library installed
# since the last run.
.PHONY: bench
bench:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	@test -x $(BUILD)/kavrel_benchmarks || { echo "make bench: Google" \
	  "Benchmark not found; install it (apt-get install libbenchmark-dev)" \
	  "and run make bench again" >&2; exit 1; }
	$(BUILD)/kavrel_benchmarks
	bench/run $(BUILD)
