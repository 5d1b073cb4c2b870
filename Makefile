# The project's commands. See README.md.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
CTEST = ctest --output-on-failure -j $(JOBS)
export ASAN_OPTIONS ?= allow_user_segv_handler=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1:allow_user_segv_handler=1

.PHONY: all setup build test test-release test-asan test-tsan test-fuzz fuzz fuzz-merge bench clean demo \
	setup-demo deb

all: build

# Everything the tests need; setup-demo only what building and running the emulator needs.
setup:
	@scripts/setup test

setup-demo:
	@scripts/setup demo

RELEASE_CONFIGURE = cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
	$(CMAKE_FLAGS)
$(BUILD)/release/build.ninja:
	$(RELEASE_CONFIGURE)

$(BUILD)/asan/build.ninja:
	cmake -S . -B $(BUILD)/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined $(CMAKE_FLAGS)

$(BUILD)/tsan/build.ninja:
	cmake -S . -B $(BUILD)/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread $(CMAKE_FLAGS)

$(BUILD)/fuzz/build.ninja:
	cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DFUZZ=ON \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)

# The whole tree, tests included (also where `make demo` configured it without them).
build: $(BUILD)/release/build.ninja
	@grep -q '^BUILD_TESTING:BOOL=ON' $(BUILD)/release/CMakeCache.txt || \
	    $(RELEASE_CONFIGURE) -DBUILD_TESTING=ON
	cmake --build $(BUILD)/release -j $(JOBS)

# Every test on the release build (assertions on), then again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threading tests under ThreadSanitizer, then a short
# fuzzing run.
test: setup
	$(MAKE) test-release test-asan test-tsan test-fuzz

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
demo: setup-demo
	@[ -f $(BUILD)/release/build.ninja ] || $(RELEASE_CONFIGURE) -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/release -j $(JOBS) --target quillora-emu
	rm -rf $(DEMO_DEVICE) && mkdir -p out
	$(EMU) --device $(DEMO_DEVICE) install
	$(EMU) --device $(DEMO_DEVICE) play --clock virtual --tty --record out/demo.png \
	    "$(DEMO_DEVICE)/My Documents/My Music/"*.mp3
	@echo "demo: the whole run is in out/demo.png (an animated PNG: open it in a browser)"

# libFuzzer over instrumented code (clang): every harness of fuzz/ for FUZZ_SECONDS on its
# corpus, JOBS at a time; fails on any finding (see fuzz/run). FUZZ_NAMES picks harnesses.
# fuzz-merge then adds what the run found to the committed corpora.
FUZZ_SECONDS ?= 600
FUZZ_NAMES ?=
fuzz: setup $(BUILD)/fuzz/build.ninja
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz_programs
	fuzz/run $(BUILD)/fuzz $(FUZZ_SECONDS) $(JOBS) $(FUZZ_NAMES)

fuzz-merge: $(BUILD)/fuzz/build.ninja
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz_programs
	fuzz/run --merge $(BUILD)/fuzz $(FUZZ_NAMES)

test-fuzz:
	$(MAKE) fuzz FUZZ_SECONDS=20

# The Debian package of the release build: $(BUILD)/deb/quillora_<version>_amd64.deb.
deb: build
	cpack --config $(BUILD)/release/CPackConfig.cmake -B $(BUILD)/deb

bench: build
	@for b in $(BUILD)/release/bench/bench_*; do [ -x $$b ] && $$b; done

clean:
	rm -rf $(BUILD)
