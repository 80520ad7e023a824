# The README's two commands: `make run` and `make test`.
WERROR := $(if $(CI),ON,OFF)
CONFIGURE_FLAGS := -DQUIVANE_WERROR=$(WERROR)

.PHONY: all deps build run test test-asan test-sync bench fuzz clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default $(CONFIGURE_FLAGS) >/dev/null
	@cmake --build --preset default

run: build
	./build/default/quivane

test: build
	ctest --preset default

test-asan: deps
	@cmake --preset asan $(CONFIGURE_FLAGS) >/dev/null
	@cmake --build --preset asan
	ctest --preset asan

# Two Syncthing instances on the loopback address, changing one vault apart (scripts/test-sync).
test-sync: deps
	@cmake --preset default $(CONFIGURE_FLAGS) >/dev/null
	@cmake --build --preset default --target quivane-cli
	timeout 900 scripts/test-sync build/default/src/cli/quivane-cli

bench: build
	@for b in $$(find build/default/bench -type f -name "bench_*" -perm -u+x | sort); do echo "== $$b"; $$b; done

# libFuzzer targets in their own clang build (build/fuzz), each run for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh

clean:
	rm -rf build
