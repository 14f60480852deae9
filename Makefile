# Everyday verbs of the Corvo base layer. Every verb that needs packages runs `deps` first.
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure -j $(JOBS) --timeout 300

.PHONY: all deps build test test-asan test-tsan test-mips demo bench fuzz install clean

all: build

deps:
	@bash cmake/deps.sh

# configure-and-build for one preset: $(call preset,NAME)
define preset
	cmake --preset $(1) >/dev/null
	cmake --build --preset $(1) -j $(JOBS)
endef

build: deps
	$(call preset,default)

test: build
	$(CTEST) --preset default

test-asan: deps
	$(call preset,asan)
	$(CTEST) --preset asan

# ThreadSanitizer cannot start with the kernel's full address-space randomisation.
test-tsan: deps
	$(call preset,tsan)
	setarch $$(uname -m) -R $(CTEST) --preset tsan

test-mips: deps
	$(call preset,mips)
	$(CTEST) --preset mips

demo: build
	demo/run build/default

bench: deps
	$(call preset,bench)
	bench/run build/bench

FUZZ_SECONDS ?= 60
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	fuzz/run build/fuzz $(FUZZ_SECONDS)

# The libraries, stagehand, headers, CMake package and pkg-config files under PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install build/default --prefix $(PREFIX)

clean:
	rm -rf build
