# `make test` builds and runs every test. Further: `make bench`, `make asan`, `make tsan`, `make fuzz`.
JOBS ?= $(shell nproc)
TSAN_RUN := $(shell [ "$$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ] && echo "setarch $$(uname -m) -R")

.PHONY: all deps build test asan tsan fuzz bench soak clean

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

test: build
	ctest --preset debug

asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	$(TSAN_RUN) ctest --preset tsan

# Each fuzz target runs for a short bounded time.
FUZZ_SECONDS ?= 20
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@set -e; for f in build/fuzz/fuzz/*; do \
	    if [ -x "$$f" ] && [ -f "$$f" ]; then \
	        echo "fuzzing $$(basename $$f) for $(FUZZ_SECONDS)s"; \
	        log=build/fuzz/$$(basename $$f).log; \
	        if ! "$$f" -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix=$(CURDIR)/build/fuzz/ >$$log 2>&1; then \
	            tail -n 40 $$log; exit 1; \
	        fi; \
	        tail -n 1 $$log; \
	    fi; \
	done

bench: deps
	cmake --preset release -DMV_BUILD_BENCH=ON >/dev/null
	cmake --build --preset release -j $(JOBS)
	@set -e; for b in build/release/bench/*; do \
	    if [ -x "$$b" ] && [ -f "$$b" ]; then echo "== $$(basename $$b)"; "$$b"; fi; \
	done

# A thousand sessions per engine in one process (SOAK_SESSIONS, SOAK_SEED); fails when memory, file
# descriptors or threads keep growing.
soak: build
	build/debug/tests/soak

clean:
	rm -rf build
