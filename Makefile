# The two set-up commands: `make run` and `make test` do everything on a fresh
# Debian machine, from the packages to the build. Each target installs only what
# it uses and builds in a tree of its own:
#   build-run/       the program alone (make run, make build, make install)
#   build/           the program, the tests and, once installed, the benchmarks
#   build-sanitize/  the tests under AddressSanitizer and UBSan
#   build-fuzz/      the libFuzzer targets (clang)
# Quiet by default: each step's output goes to a log in its tree and is shown
# only when the step fails. V=1 shows everything as it happens.
BUILD   ?= build
RUN_BUILD ?= $(BUILD)-run
ARGS    ?=
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=
V       ?= 0

.PHONY: all run test build configure install bench fuzz check-sanitize clean \
        deps-run deps-test deps-fuzz deps-bench bench-configure

all: build

# $(call step,LOG,COMMAND); $(say) tells where a quiet step's output goes.
ifeq ($(V),1)
step = $(2)
say = :
else
step = $(2) >$(1) 2>&1 || { cat $(1); echo "failed: $(2)" >&2; exit 1; }
say = echo
endif

# A tree counts as configured only once a configure of it has finished: the stamp
# is written last. A configure that failed or was interrupted leaves no stamp, so
# the next make configures again, from an empty cache (an old one would keep a
# compiler or library that was missing then as "not found"). The objects stay.
# $(call configure,DIR,CMAKE ARGUMENTS)
define configure
	@rm -f $(1)/.configured $(1)/CMakeCache.txt
	@rm -rf $(1)/CMakeFiles/[0-9]*
	@mkdir -p $(1)
	@$(call step,$(1)/configure.log,cmake -S . -B $(1) $(2))
	@touch $(1)/.configured
endef

deps-run deps-test deps-fuzz deps-bench: deps-%:
	@scripts/ensure-packages.sh $*

# The packages come before the configure that looks for them, also under make -j.
# The program alone: no GoogleTest, no benchmarks.
$(RUN_BUILD)/.configured: | deps-run
	$(call configure,$(RUN_BUILD),-DTARVOLE_TESTS=OFF -DTARVOLE_BENCH=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS))

$(BUILD)/.configured: | deps-test
	$(call configure,$(BUILD),-DTARVOLE_TESTS=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS))

$(BUILD)-sanitize/.configured: | deps-test
	$(call configure,$(BUILD)-sanitize,-DTARVOLE_SANITIZE=ON -DTARVOLE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS))

$(BUILD)-fuzz/.configured: | deps-fuzz
	$(call configure,$(BUILD)-fuzz,-DCMAKE_CXX_COMPILER=clang++ -DTARVOLE_FUZZ=ON -DTARVOLE_TESTS=OFF -DTARVOLE_BENCH=OFF $(CMAKE_FLAGS))

configure: $(RUN_BUILD)/.configured

build: deps-run $(RUN_BUILD)/.configured
	@$(say) "Building tarvole (output in $(RUN_BUILD)/build.log; make V=1 shows it)"
	@$(call step,$(RUN_BUILD)/build.log,cmake --build $(RUN_BUILD) -j $(JOBS) --target tarvole)

run: build
	@./$(RUN_BUILD)/tarvole $(ARGS)

test: deps-test $(BUILD)/.configured
	@$(say) "Building tarvole and its tests (output in $(BUILD)/build.log; make V=1 shows it)"
	@$(call step,$(BUILD)/build.log,cmake --build $(BUILD) -j $(JOBS))
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-sanitize: deps-test $(BUILD)-sanitize/.configured
	@$(say) "Building the tests with sanitizers (output in $(BUILD)-sanitize/build.log)"
	@$(call step,$(BUILD)-sanitize/build.log,cmake --build $(BUILD)-sanitize -j $(JOBS))
	@ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

# The benchmarks join the tests' tree once Google Benchmark is installed: a tree
# configured before that is configured again to find it.
bench-configure: deps-bench
	@[ -f $(BUILD)/bench/Makefile ] || rm -f $(BUILD)/.configured
	@$(MAKE) --no-print-directory $(BUILD)/.configured

# bench/bench.sh: every figure the README states, on the stripped program as
# `make install` installs it (here under $(BUILD)/bench-prefix), against df in
# shuffled rounds, then the Google Benchmark suite (BENCH_MIN_TIME seconds
# each) and a pass with a dead mount. ROUNDS= for more rounds (200: about three minutes),
# MONITOR_SECONDS= for a longer look at the live monitor.
ROUNDS ?= 200
MONITOR_SECONDS ?= 5
BENCH_MIN_TIME ?= 0.1
BENCH_PREFIX = $(BUILD)/bench-prefix
bench: deps-bench bench-configure build
	@$(say) "Building the benchmarks (output in $(BUILD)/build.log)"
	@$(call step,$(BUILD)/build.log,cmake --build $(BUILD) -j $(JOBS) --target tarvole_pass_rounds tarvole_bind_mounts)
	@$(call step,$(BUILD)/build.log,cmake --build $(BUILD) -j $(JOBS))
	@$(call step,$(BUILD)/install.log,cmake --install $(RUN_BUILD) --prefix $(abspath $(BENCH_PREFIX)) --strip)
	@bench/bench.sh $(abspath $(BENCH_PREFIX))/bin/tarvole $(BUILD) $(ROUNDS) $(MONITOR_SECONDS) $(BENCH_MIN_TIME)

# Every fuzz/<name>_fuzz.cpp for FUZZ_TIME seconds, from the seeds in
# fuzz/corpus/<name>_fuzz/; what it finds on the way stays in $(BUILD)-fuzz/corpus.
FUZZ_TIME ?= 20
# Quietly, a run shows its final statistics; the progress lines stay in its log,
# whose end is shown when the fuzzer finds something.
ifeq ($(V),1)
fuzz_step = $(2)
else
fuzz_step = $(2) >$(1) 2>&1 || { tail -n 80 $(1); exit 1; }; grep -E '^(stat::|Done )' $(1)
endif
FUZZ_TARGETS = $(patsubst fuzz/%.cpp,%,$(wildcard fuzz/*_fuzz.cpp))

fuzz: deps-fuzz $(BUILD)-fuzz/.configured
	@$(say) "Building the fuzz targets (output in $(BUILD)-fuzz/build.log)"
	@$(call step,$(BUILD)-fuzz/build.log,cmake --build $(BUILD)-fuzz -j $(JOBS) --target tarvole_fuzz)
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(BUILD)-fuzz/corpus/$$t fuzz/corpus/$$t; \
	  echo "== $$t ($(FUZZ_TIME) s)"; \
	  $(call fuzz_step,$(BUILD)-fuzz/$$t.log,./$(BUILD)-fuzz/fuzz/$$t -max_total_time=$(FUZZ_TIME) \
	    -print_final_stats=1 -artifact_prefix=$(BUILD)-fuzz/ $(BUILD)-fuzz/corpus/$$t fuzz/corpus/$$t); \
	done

# The program stripped of its debugging symbols, and both man pages.
install: build
	cmake --install $(RUN_BUILD) --prefix $(PREFIX) --strip

clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(BUILD)-sanitize $(BUILD)-fuzz

# The README's pictures (docs/*.svg), drawn from the program's own scenes on the
# test platform; a test fails while a committed picture differs from them.
.PHONY: pictures
pictures: deps-test $(BUILD)/.configured
	@$(call step,$(BUILD)/build.log,cmake --build $(BUILD) -j $(JOBS) --target tarvole_pictures)
	./$(BUILD)/tests/tarvole_pictures docs
