# `make demo` runs both example hosts against the demo server; `make test` builds and runs every test.
# Further: `make bench`, `make asan`, `make tsan`, `make fuzz`.
JOBS ?= $(shell nproc)
# ON turns compiler warnings into errors (.ci/run sets it); each configure passes it, so it does not stick.
MV_WERROR ?= OFF
TSAN_RUN := $(shell [ "$$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ] && echo "setarch $$(uname -m) -R")

.PHONY: all deps build demo test asan tsan fuzz bench soak clean

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake --preset debug -DMV_WERROR=$(MV_WERROR) >/dev/null
	cmake --build --preset debug -j $(JOBS)

# Builds only what the demo runs (the three libraries, their resources and the two example hosts),
# then runs it. DEMO_ARGS go to both hosts (e.g. DEMO_ARGS="--texts en").
DEMO_TARGETS := LivenessHost ScanHost
demo: deps
	@echo "demo: configuring the debug build in build/debug"
	cmake --preset debug -DMV_WERROR=$(MV_WERROR) >/dev/null
	@echo "demo: building the libraries and the example hosts ($(DEMO_TARGETS)), nothing else"
	cmake --build --preset debug -j $(JOBS) --target $(DEMO_TARGETS)
	@scripts/demo.sh build/debug $(DEMO_ARGS)

# Each test run ends with the fault matrix's summary line (rows run, rows held).
test: build
	ctest --preset debug
	@build/debug/tests/fault_matrix_summary build/debug/fault-matrix | tail -n 1

asan: deps
	cmake --preset asan -DMV_WERROR=$(MV_WERROR) >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan
	@build/asan/tests/fault_matrix_summary build/asan/fault-matrix | tail -n 1

tsan: deps
	cmake --preset tsan -DMV_WERROR=$(MV_WERROR) >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	$(TSAN_RUN) ctest --preset tsan
	@build/tsan/tests/fault_matrix_summary build/tsan/fault-matrix | tail -n 1

# Each fuzz target runs for a short bounded time, starting from its committed corpus
# (fuzz/corpus/<target>, when there is one). The corpus is copied first, so libFuzzer adds what it
# finds to build/fuzz/corpus-<target> and never writes into the repository. A crash leaves its input
# as build/fuzz/<target>-crash-*: mend the fault and add the input to the target's corpus.
FUZZ_SECONDS ?= 20
fuzz: deps
	cmake --preset fuzz -DMV_WERROR=$(MV_WERROR) >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@set -e; for f in build/fuzz/fuzz/*; do \
	    if [ -x "$$f" ] && [ -f "$$f" ]; then \
	        name=$$(basename $$f); corpus=build/fuzz/corpus-$$name; log=build/fuzz/$$name.log; \
	        rm -rf $$corpus; mkdir -p $$corpus; \
	        if [ -d fuzz/corpus/$$name ]; then cp -R fuzz/corpus/$$name/. $$corpus/; fi; \
	        echo "fuzzing $$name for $(FUZZ_SECONDS)s from $$(ls $$corpus | wc -l) seeds"; \
	        if ! "$$f" -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -print_final_stats=0 \
	                -artifact_prefix=$(CURDIR)/build/fuzz/$$name- $(CURDIR)/$$corpus >$$log 2>&1; then \
	            tail -n 40 $$log; exit 1; \
	        fi; \
	        grep -a "^Done" $$log | tail -n 1; \
	    fi; \
	done

# Every benchmark program, then one table of all their figures, each beside its peer or limit.
bench: deps
	cmake --preset release -DMV_BUILD_BENCH=ON -DMV_WERROR=$(MV_WERROR) >/dev/null
	cmake --build --preset release -j $(JOBS)
	@set -e; rows=build/release/bench/summary.tsv; rm -f $$rows; \
	for b in build/release/bench/*; do \
	    if [ -x "$$b" ] && [ -f "$$b" ]; then echo "== $$(basename $$b)"; MV_BENCH_ROWS=$$rows "$$b"; fi; \
	done; \
	build/release/bench/support/bench_summary $$rows

# A thousand sessions per engine in one process (SOAK_SESSIONS, SOAK_SEED); fails when memory, file
# descriptors or threads keep growing.
soak: build
	build/debug/tests/soak

clean:
	rm -rf build
