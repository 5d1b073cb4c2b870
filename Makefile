# The project's commands. See README.md.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
CTEST = ctest --output-on-failure -j $(JOBS)
export ASAN_OPTIONS ?= allow_user_segv_handler=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1:allow_user_segv_handler=1

.PHONY: all setup build test test-release test-asan test-tsan bench clean demo

all: build

setup:
	@scripts/setup

$(BUILD)/release/build.ninja:
	cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

$(BUILD)/asan/build.ninja:
	cmake -S . -B $(BUILD)/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined $(CMAKE_FLAGS)

$(BUILD)/tsan/build.ninja:
	cmake -S . -B $(BUILD)/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread $(CMAKE_FLAGS)

build: $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS)

# Every test on the release build (assertions on), then again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threading tests under ThreadSanitizer.
test: setup
	$(MAKE) test-release test-asan test-tsan

test-release: build
	cd $(BUILD)/release && $(CTEST)

test-asan: $(BUILD)/asan/build.ninja
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && $(CTEST)

test-tsan: $(BUILD)/tsan/build.ninja
	cmake --build $(BUILD)/tsan -j $(JOBS) --target thread_tests
	cd $(BUILD)/tsan && $(CTEST) -L threads

# The emulated handheld on a fresh copy of the sample device: installs the plug-in, plays the
# sample songs on the virtual clock with the terminal view and records out/demo.png.
DEMO_DEVICE = $(BUILD)/demo-device
EMU = $(BUILD)/release/bin/quillora-emu
demo: setup $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS) --target quillora-emu
	rm -rf $(DEMO_DEVICE) && mkdir -p out
	$(EMU) --device $(DEMO_DEVICE) install
	$(EMU) --device $(DEMO_DEVICE) play --clock virtual --speed 10 --tty --record out/demo.png \
	    "$(DEMO_DEVICE)/My Documents/My Music/"*.mp3
	@echo "demo: the whole run is in out/demo.png (an animated PNG: open it in a browser)"

bench: build
	@for b in $(BUILD)/release/bench/bench_*; do [ -x $$b ] && $$b; done

clean:
	rm -rf $(BUILD)
