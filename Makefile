# The one entry point. Every target installs what is missing first.
#   make run    build and start the tool against the local sample site
#   make test   build with ASan/UBSan and run every test
#   make bench  build the benchmarks in release mode and run them
#   make fuzz   build the libFuzzer targets (clang)

JOBS ?= $(shell nproc)
TEST_DIR := build/test
RELEASE_DIR := build/release
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
CMAKE_GEN := -G Ninja

.PHONY: all deps test run bench fuzz build-test build-release clean

all: build-release

deps:
	@scripts/install-deps

$(TEST_DIR)/build.ninja: | deps
	cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DPIANZHOU_SANITIZE=ON -DPIANZHOU_WERROR=ON -DPIANZHOU_TESTS=ON

build-test: deps $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS)

test: build-test
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS) --timeout 300
	@if command -v clang++ >/dev/null; then \
	  $(MAKE) --no-print-directory fuzz && fuzz/run_fuzz_targets.sh $(FUZZ_DIR) 20000; \
	else echo "make test: no clang++, fuzz targets not run"; fi

$(RELEASE_DIR)/build.ninja: | deps
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIANZHOU_TESTS=OFF

build-release: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# make run: the tool built against the sample site on loopback (its hosts and
# CA are settings of this build only; see README for real hosts). The start
# page comes from the search host over plain http: the browser control's
# engine trusts the system's CAs only, and the sample CA is not among them.
SAMPLE_DIR := build/sample
SAMPLE_STATE := tools/sample-site/state
SAMPLE_SEARCH_PORT ?= 18080
SAMPLE_MAIN_PORT ?= 18443
SAMPLE_SITE := python3 tools/sample-site/sample_site.py --state $(SAMPLE_STATE)

$(SAMPLE_STATE)/ca.pem:
	$(SAMPLE_SITE) --certificates-only

run: deps $(SAMPLE_STATE)/ca.pem
	cmake -S . -B $(SAMPLE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIANZHOU_TESTS=OFF \
	  -DPIANZHOU_SEARCH_HOST=http://127.0.0.1:$(SAMPLE_SEARCH_PORT) \
	  -DPIANZHOU_MAIN_HOST=https://127.0.0.1:$(SAMPLE_MAIN_PORT) \
	  -DPIANZHOU_START_PAGE=http://127.0.0.1:$(SAMPLE_SEARCH_PORT) \
	  -DPIANZHOU_EXTRA_CA_FILE=$(CURDIR)/$(SAMPLE_STATE)/ca.pem
	cmake --build $(SAMPLE_DIR) -j $(JOBS) --target pianzhou
	$(SAMPLE_SITE) --search-port $(SAMPLE_SEARCH_PORT) --main-port $(SAMPLE_MAIN_PORT) \
	  --run $(SAMPLE_DIR)/src/pianzhou

$(BENCH_DIR)/build.ninja: | deps
	cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DPIANZHOU_TESTS=OFF -DPIANZHOU_BENCH=ON

# Loopback fetches drift with the machine's load: interleaved repetitions
# keep http_fetch and bare libcurl side by side.
bench: deps $(BENCH_DIR)/build.ninja
	cmake --build $(BENCH_DIR) -j $(JOBS)
	$(BENCH_DIR)/bench/bench_text_ops
	$(BENCH_DIR)/bench/bench_stream_read
	$(BENCH_DIR)/bench/bench_http_fetch --benchmark_repetitions=9 \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
	$(BENCH_DIR)/bench/bench_search_fill
	$(BENCH_DIR)/bench/bench_untrusted_pages

$(FUZZ_DIR)/build.ninja: | deps
	cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DPIANZHOU_FUZZ=ON -DPIANZHOU_TESTS=OFF -DPIANZHOU_WERROR=ON

fuzz: deps $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) --target fuzz_targets -j $(JOBS)

clean:
	rm -rf build
