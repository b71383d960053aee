# zeb: build, test and run.  `make run` runs the bundled example deck,
# `make maps` draws its maps and roses, `make test` builds everything and
# runs every test.  `make build` builds zeb2, zeb2-export and zeb2-plot, and
# the Python package zeb in build/python/zeb/ (every command in build/bin/);
# `make install-python` makes the package importable for Debian's python3.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake

# The Python that has matplotlib: Debian's, where it is.
PLOT_PYTHON ?= $(shell [ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3)

.PHONY: all deps test-deps build run maps test test-asan bench fuzz clean install-python lint format tidy

all: build

# What a fresh Debian machine lacks is installed first (.ci/deps).
deps:
	bash .ci/deps build

build: deps
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# The example deck reads its first cards from standard input; the printed
# report goes to out/report.txt (unit 8), the punch records to out/punch.txt
# (unit 7), the banner to the terminal.
run: build
	mkdir -p out
	cd out && FORT8=report.txt FORT7=punch.txt ../$(BUILD)/driver/zeb2 < ../examples/city.deck
	@echo "report: out/report.txt   punch records: out/punch.txt"

# The example's results for maps and plots, out/city.csv, out/city.geojson
# and out/city-roses.csv (and, where zeb2-export has --grid, a 250 m grid
# over the receptors, out/city-grid.csv), and their pictures in out/maps/.  zeb2-plot's
# own needs (matplotlib, numpy) are installed first, as for make test.
MAPS_EXTENT ?= 344,5797,366,5813
maps: build
	bash .ci/deps maps
	mkdir -p out
	if $(BUILD)/export/zeb2-export --help 2>&1 | grep -q -e --grid-csv; then \
	  $(BUILD)/export/zeb2-export examples/city.deck --out out \
	    --grid 250 --extent $(MAPS_EXTENT) --grid-csv out/city-grid.csv; \
	else \
	  $(BUILD)/export/zeb2-export examples/city.deck --out out; \
	fi
	$(PLOT_PYTHON) $(BUILD)/plot/zeb2-plot out/city.csv --out out/maps

test-deps:
	bash .ci/deps test

# The built package copied into the user's site-packages of Debian's Python
# (PYTHON_SITE to choose another folder), so that `import zeb` works there;
# its compiled core runs decks in the process itself.  The folder is named
# before anything is copied.
PYTHON ?= /usr/bin/python3
PYTHON_SITE ?= $(shell $(PYTHON) -m site --user-site 2>/dev/null)
install-python: build
	@[ -n "$(PYTHON_SITE)" ] || { echo "no site-packages folder: set PYTHON_SITE" >&2; exit 1; }
	@echo "installing zeb into $(PYTHON_SITE), $(if $(filter command line environment,$(origin PYTHON_SITE)),the folder PYTHON_SITE names,the user's site-packages of $(PYTHON)) (PYTHON_SITE=DIR for another folder)"
	mkdir -p "$(PYTHON_SITE)"
	rm -rf "$(PYTHON_SITE)/zeb.installing" && cp -r $(BUILD)/python/zeb "$(PYTHON_SITE)/zeb.installing"
	rm -rf "$(PYTHON_SITE)/zeb" && mv "$(PYTHON_SITE)/zeb.installing" "$(PYTHON_SITE)/zeb"
	@echo "zeb installed in $(PYTHON_SITE)/zeb"

test: test-deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: test-deps
	$(CMAKE) -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZEB_SANITIZE=ON >/dev/null
	$(CMAKE) --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Receptors per second on the benchmark decks: the whole program (wall time,
# report and punch records to /dev/null), then the time split of the models;
# then all CPUs against independent pinned one-CPU copies, and a sweep
# against zeb2 through xargs -P (tests/bench/run.sh says more); and the size
# of the city example's report page and the time headless Chromium takes to
# draw it.
BENCH_DECKS ?= examples/bench-medium.deck examples/bench-heavy.deck
bench: build
	sh tests/bench/run.sh $(BUILD) $(BENCH_DECKS)

# The fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer), each run for FUZZ_SECONDS seconds.  Failing
# inputs are left in $(FUZZ_BUILD)/artifacts/<target>/.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_CXX ?= clang++
fuzz:
	bash .ci/deps fuzz
	$(CMAKE) -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DZEB_FUZZ=ON >/dev/null
	$(CMAKE) --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_templates fuzz_free fuzz_deck fuzz_reader fuzz_writer
	sh tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The habits: C++ formatted as .clang-format says, every Python file clean
# for pyflakes, and clang-tidy's checks of .clang-tidy (on the build's
# compile_commands.json).  `make format` formats the C++ in place.
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)
PY_SOURCES = $(shell git ls-files '*.py' python/bin plot/zeb2-plot 2>/dev/null)
format:
	clang-format -i $(CXX_SOURCES)
lint: build
	bash .ci/deps lint
	@clang-format --dry-run --Werror $(CXX_SOURCES) && echo "clang-format: clean"
	@pyflakes3 $(PY_SOURCES) && echo "pyflakes: clean"
	$(MAKE) tidy
tidy: build
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet -extra-arg=-Wno-ignored-optimization-argument '^$(CURDIR)/(records|deck|dispersion|model|area|point|engine|report|driver|export|exportcli|python)/' > $(BUILD)/tidy.log 2>&1 || { grep -E 'warning:|error:' $(BUILD)/tidy.log; exit 1; }

# Every build folder, the fuzz build and its corpus included, and out/.
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) out
