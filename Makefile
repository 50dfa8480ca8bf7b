# Entry points for people and CI. Every target installs what it needs first.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
DEMO_OUT   ?= $(BUILD)/demo
DATA_DIR   ?= $(BUILD)/demo-data

.PHONY: deps build run test bench test-asan test-tsan fuzz fuzz-smoke clean format format-check check-layers

deps:
	@scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-demo.sh $(BUILD) $(DEMO_OUT) $(DATA_DIR)

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_ARGS="-DQEL_SANITIZE=address,undefined -DQEL_BUILD_BENCH=OFF"

test-tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_ARGS="-DQEL_SANITIZE=thread -DQEL_BUILD_BENCH=OFF"

bench: build
	@scripts/install-deps.sh --bench
	@scripts/run-bench.sh $(BUILD) all

bench-%: build
	@scripts/install-deps.sh --bench
	@scripts/run-bench.sh $(BUILD) $*

# Fuzzing: the whole framework (engine, libraries, native readers) is built
# once in build-fuzz with libFuzzer coverage and ASan/UBSan, by clang 16: clang
# 14 cannot instrument our coroutine frames.
FUZZ_CLANG ?= 16
FUZZ_FLAGS  = -fsanitize=fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer \
              -fsanitize-ignorelist=$(CURDIR)/fuzz/ubsan-ignore.txt

fuzz:
	@scripts/install-deps.sh --fuzz
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-$(FUZZ_CLANG) -DCMAKE_CXX_COMPILER=clang++-$(FUZZ_CLANG) \
	  "-DCMAKE_C_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)" -DQEL_SANITIZE=address,undefined \
	  -DQEL_BUILD_FUZZ=ON -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build build-fuzz -j $(JOBS)

# Every fuzz target for a short fixed time, four at once.
FUZZ_SECONDS ?= 15
fuzz-smoke: fuzz
	@scripts/run-fuzz.sh build-fuzz $(FUZZ_SECONDS) 4

format:
	@scripts/check-format.sh --fix

# Reports every file that differs from .clang-format (the files `format` touches).
format-check:
	@scripts/check-format.sh

check-layers:
	@python3 scripts/check-layers.py

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
