# make run   : install what is missing, build (Release), run the main job
# make test  : install, build with AddressSanitizer + UBSan, run every test
# make bench : Release build, run the benchmarks
JOBS ?= $(shell nproc)

.PHONY: setup run test bench clean

setup:
	@bash scripts/setup.sh

run: setup
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	./build/release/orvante/orvante-cli

test: setup
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j $(JOBS)

bench: setup
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

clean:
	rm -rf build
