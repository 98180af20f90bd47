# The README's commands. Both `run` and `test` install what is missing first.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all deps configure build run test bench clean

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

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@scripts/run-benchmarks.sh $(BUILD)/bench

clean:
	rm -rf $(BUILD)
