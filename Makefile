# Two entry points for a fresh Debian 12 machine:
#   make run   - install what is missing, build a release binary, start the editor
#   make test  - the same set-up, then build the tests with ASan/UBSan and run them
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: run test bench deps build-release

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
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure --timeout 600 -j $(JOBS)

bench:
	@bash scripts/install-deps.sh bench
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLLVERA_BUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do echo "== $$b"; "$$b" || exit 1; done
