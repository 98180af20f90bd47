# The README's commands. Each installs what is missing first.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all deps configure build run test bench sanitize fuzz fuzz-check clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# With a display, the application with its windows; without one, the command line
# on the examples.
run: build
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  $(BUILD)/apps/brevanto/brevanto; \
	else \
	  echo "The application needs a display (DISPLAY or WAYLAND_DISPLAY is not set): running the command-line examples."; \
	  scripts/run-examples.sh $(BUILD)/apps/brevanto/brevanto; \
	fi

# Every phase timed (scripts/run-suite.sh): it ends with each phase's time and the
# slowest tests. The desktop tests each lease a session of the pool that CTest hands
# out through the resource file.
test:
	@scripts/run-suite.sh $(BUILD) $(JOBS) $(CMAKE_FLAGS)

# Whenever clang is installed, the fuzz targets are compiled with it, as `make fuzz`
# compiles them, so that they cannot stop building unnoticed: a small build of their
# own (no sanitizers, no optimising, only the targets and what they link), whose
# replays of the seed corpora then run.
FUZZ_CHECK_BUILD ?= build-fuzz-check
fuzz-check:
	@if command -v clang-14 >/dev/null && command -v clang++-14 >/dev/null; then \
	  cmake -S . -B $(FUZZ_CHECK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER=clang-14 \
	    -DCMAKE_CXX_COMPILER=clang++-14 -DBV_WERROR=OFF -DBV_BUILD_BENCH=OFF >/dev/null && \
	  cmake --build $(FUZZ_CHECK_BUILD) -j $(JOBS) --target fuzz_targets && \
	  cd $(FUZZ_CHECK_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 -R '^FuzzCorpus[.]'; \
	else \
	  echo "clang-14 is not installed: the fuzz targets were not built with it."; \
	fi

bench: build
	@scripts/run-benchmarks.sh $(BUILD)/bench

# The whole suite built and run under the address and undefined-behaviour
# sanitizers, in a build folder of its own.
SANITIZE_BUILD ?= build-sanitize
sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBV_SANITIZE=ON -DBV_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@cd $(SANITIZE_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/leak-suppressions.txt \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) --timeout 1200 \
	  --resource-spec-file $(abspath $(SANITIZE_BUILD))/test-resources.json

# Each fuzz target (fuzz/) for FUZZ_SECONDS on FUZZ_WORKERS processes, built with
# clang's libFuzzer in a build folder of its own; FUZZ_TARGETS picks some.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 4
FUZZ_TARGETS ?=
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang-14 \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DBV_BUILD_FUZZ=ON -DBV_WERROR=OFF -DBV_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@scripts/run-fuzzers.sh $(abspath $(FUZZ_BUILD)) $(FUZZ_SECONDS) $(FUZZ_WORKERS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(FUZZ_CHECK_BUILD)
