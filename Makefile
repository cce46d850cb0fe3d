# Three entry points for a fresh Debian 12 machine:
#   make run   - install what is missing, build a release binary, start the editor
#   make test  - the same set-up, then build the tests with ASan/UBSan and run them
#                (with a replay of every fuzz seed input, through programs built
#                from the same files as the fuzz targets); it also builds every
#                benchmark, unoptimised and not run, so that make bench and
#                make fuzz cannot break unseen
#   make bench - build the benchmarks in release mode and run them all
# and two for finding faults:
#   make fuzz  - build the fuzz targets with clang and libFuzzer and run each for
#                FUZZ_SECONDS (FUZZ_PARALLEL of them at a time)
#   make tsan  - build the editor, project and workspace tests with
#                ThreadSanitizer and run them
JOBS ?= $(shell nproc)
ARGS ?=
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 1

.PHONY: run test bench fuzz tsan deps build-release

deps:
	@bash scripts/install-deps.sh

build-release:
	@bash scripts/install-deps.sh run
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)

run: build-release
	./build/release/src/app/tollvera-code $(ARGS)

test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DTOLLVERA_SANITIZE=ON -DTOLLVERA_BUILD_TESTS=ON -DTOLLVERA_BUILD_BENCH=ON
	cmake --build build/test -j $(JOBS) --target all benchmarks
	cd build/test && ctest --output-on-failure --timeout 600 -j $(JOBS)

bench:
	@bash scripts/install-deps.sh bench
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLLVERA_BUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do echo "== $$b"; "$$b" || exit 1; done

fuzz:
	@bash scripts/install-deps.sh fuzz
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_COMPILER=clang++ -DTOLLVERA_BUILD_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzz_all
	bash fuzz/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

# This build compiles file by file (the test build batches its files), so a
# test file that only builds after a neighbour's includes shows up here.
# Qt's own libraries are not instrumented: the hand-offs of jobs and results
# through its pools and queues are told to the sanitizer in
# src/text/Workers.h, and tests/support/tsan.supp names only what lies inside
# Qt itself. Before the tests, a planted race on a pool's thread must be
# reported (else the sanitizer could not see such races and the run fails)
# and the workers' hand-offs must not be.
# QProcess forks a process that runs threads; the child only sets itself up
# and execs, so the sanitizer is told not to stop it (die_after_fork=0).
# Qt starts such a child in the parent's memory (clone with CLONE_VM and
# CLONE_VFORK, unseen by the sanitizer), which left the starting thread
# blind to the sanitizer: the test programs start children as forks instead
# (tests/support/ThreadSanitizerChildren.cpp), and a race planted after a
# child must be reported. Each suite of tests runs in a process of its own,
# so that whatever a suite leaves behind (threads, pools, a blind spot we
# do not know of yet) does not reach the next.
TSAN_TESTS = editor_tests project_tests workspace_tests
TSAN_OPTIONS_ALL = suppressions=$(CURDIR)/tests/support/tsan.supp:second_deadlock_stack=1:die_after_fork=0
PLANTED = build/tsan/tests/tsan_planted_race
tsan:
	@bash scripts/install-deps.sh tsan
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DTOLLVERA_TSAN=ON -DTOLLVERA_BUILD_TESTS=ON -DTOLLVERA_UNITY=OFF
	cmake --build build/tsan -j $(JOBS) --target $(TSAN_TESTS) tsan_planted_race
	@export QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="$(TSAN_OPTIONS_ALL)"; \
	for race in concurrent-run run-in-background after-child-process; do \
	  if $(PLANTED) $$race >/dev/null 2>build/tsan/planted-$$race.log \
	    || ! grep -q "ThreadSanitizer: data race" build/tsan/planted-$$race.log; then \
	    echo "make tsan: the race planted through $$race was not reported (build/tsan/planted-$$race.log)"; \
	    exit 1; \
	  fi; \
	done; \
	$(PLANTED) hand-offs || { echo "make tsan: a hand-off between workers was reported as a race"; exit 1; }; \
	echo "== the planted races are reported, the hand-offs are not"
	@status=0; for t in $(TSAN_TESTS); do \
	  echo "== $$t"; \
	  program=build/tsan/tests/$${t%_tests}/$$t; \
	  suites=$$(QT_QPA_PLATFORM=offscreen $$program --gtest_list_tests | awk '/^[^ ]/ { sub(/\.$$/, "", $$1); print $$1 }'); \
	  [ -n "$$suites" ] || { echo "make tsan: $$t lists no tests"; status=1; }; \
	  for suite in $$suites; do \
	    QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="$(TSAN_OPTIONS_ALL)" \
	    $$program --gtest_filter="$$suite.*" || { echo "== $$t: $$suite failed"; status=1; }; \
	  done; \
	done; exit $$status
