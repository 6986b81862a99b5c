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
	./$(BUILD)/bench/tarvole_bench

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz
