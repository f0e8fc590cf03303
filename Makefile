# make run   : install what is missing, build (Release), run the main job
# make test  : install, build with AddressSanitizer + UBSan, run every test
# make screens : build the window test programs (the test preset), run them
#              and list the screenshots they left in build/asan/screens/
# make bench : Release build, run the benchmark programs (one per folder of bench/)
# make fuzz  : with clang, build the libFuzzer harnesses of fuzz/ and run each
#              for FUZZ_TIME seconds (FUZZERS= picks some; not part of test)
JOBS ?= $(shell nproc)
FUZZ_TIME ?= 60
FUZZERS ?=
FUZZ_CXX ?= clang++

.PHONY: setup run test screens bench fuzz clean

setup:
	@bash scripts/setup.sh

run: setup
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	./build/release/orvante/orvante-cli samples/co.ovt

test: setup
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j $(JOBS)

screens: setup
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS) --target wutils_gui_tests orvante_gui_tests lforms_gui_tests
	ASAN_OPTIONS=detect_leaks=1 ctest --preset asan -j $(JOBS) -L gui
	@ls -l build/asan/screens/

bench: setup
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	@for b in $$(cat build/release/bench/programs.txt); do \
	  echo "== $$b" && build/release/bench/$$b || exit 1; done

fuzz:
	@if ! command -v $(FUZZ_CXX) >/dev/null 2>&1; then \
	  echo "make fuzz: $(FUZZ_CXX) is not installed, no fuzzers built"; exit 0; fi; \
	bash scripts/setup.sh --fuzz $(FUZZ_CXX) && \
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DCMAKE_C_COMPILER=$(subst clang++,clang,$(FUZZ_CXX)) \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" -DORVANTE_FUZZ=ON -DORVANTE_TESTS=OFF \
	  >/dev/null && \
	cmake --build build/fuzz -j $(JOBS) && \
	bash scripts/fuzz.sh $(FUZZ_TIME) $(FUZZERS)

clean:
	rm -rf build
