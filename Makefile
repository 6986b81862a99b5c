# The two set-up commands: `make run` and `make test` do everything on a fresh
# Debian machine, from the packages to the build.
BUILD   ?= build
ARGS    ?=
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all run test build configure install bench fuzz check-sanitize clean deps-run deps-test

all: build

deps-run:
	@scripts/ensure-packages.sh run

deps-test:
	@scripts/ensure-packages.sh test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

configure: $(BUILD)/CMakeCache.txt

build: deps-run configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tarvole $(ARGS)

test: deps-test configure
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-sanitize: deps-test
	cmake -S . -B $(BUILD)-sanitize -DTARVOLE_SANITIZE=ON -DTARVOLE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

bench: deps-test configure
	cmake --build $(BUILD) -j $(JOBS)
	@if [ -x $(BUILD)/bench/tarvole_bench ]; then ./$(BUILD)/bench/tarvole_bench; fi
	bench/single_pass_vs_df.sh $(BUILD) $(PAIRS)

# Every fuzz/<name>_fuzz.cpp for FUZZ_TIME seconds, from the seeds in
# fuzz/corpus/<name>_fuzz/; what it finds on the way stays in $(BUILD)-fuzz/corpus.
FUZZ_TIME ?= 20
FUZZ_TARGETS = $(patsubst fuzz/%.cpp,%,$(wildcard fuzz/*_fuzz.cpp))

fuzz: deps-test
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DTARVOLE_FUZZ=ON -DTARVOLE_TESTS=OFF -DTARVOLE_BENCH=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target tarvole_fuzz
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(BUILD)-fuzz/corpus/$$t fuzz/corpus/$$t; \
	  echo "== $$t ($(FUZZ_TIME) s)"; \
	  ./$(BUILD)-fuzz/fuzz/$$t -max_total_time=$(FUZZ_TIME) -print_final_stats=1 \
	    -artifact_prefix=$(BUILD)-fuzz/ $(BUILD)-fuzz/corpus/$$t fuzz/corpus/$$t; \
	done

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz
