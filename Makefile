# zeb: build, test and run.  `make run` runs the bundled example deck,
# `make test` builds everything and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake

.PHONY: all build run test test-asan bench clean

all: build

build:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# The example deck reads its first cards from standard input; the printed
# report goes to out/report.txt (unit 8), the punch records to out/punch.txt
# (unit 7), the banner to the terminal.
run: build
	mkdir -p out
	cd out && FORT8=report.txt FORT7=punch.txt ../$(BUILD)/driver/zeb2 < ../examples/city.deck
	@echo "report: out/report.txt   punch records: out/punch.txt"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	$(CMAKE) -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZEB_SANITIZE=ON >/dev/null
	$(CMAKE) --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Receptors per second on the benchmark decks: the whole program (wall time,
# report and punch records to /dev/null), then the time split of the models.
BENCH_DECKS ?= examples/bench-medium.deck examples/bench-heavy.deck
bench: build
	sh tests/bench/run.sh $(BUILD) $(BENCH_DECKS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) out
