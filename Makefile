SHELL := /bin/bash
# Plain entry points over the presets of CMakePresets.json; everything else is CMake. The
# targets here treat warnings as errors; a plain cmake build does not.
BUILD = build
SANITIZE_BUILD = build-sanitize
FUZZ_BUILD = build-fuzz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
STRICT = -DKNOTPEG_WERROR=ON
FORMATTED = include/knotpeg/*/*.hpp src/*.cpp src/*/*.cpp tests/*.cpp tests/*.hpp bench/*.cpp bench/*.hpp fuzz/*.cpp fuzz/*.hpp \
	src/view/*.js

FUZZ_SECONDS ?= 60
FUZZ_TARGETS = text_input column_layout row_layout master_data network run streamed

.PHONY: all build program example test view-test-tools test-sanitize bench fuzz-build fuzz install package format format-check clean \
	windows windows-if-possible windows-zip

all: build

build:
	cmake --preset release $(STRICT)
	cmake --build --preset release -j $(JOBS)

# Only the program, which is all the example needs: not the tests and benchmarks.
program:
	cmake --preset release $(STRICT)
	cmake --build --preset release -j $(JOBS) --target knotpeg

# Builds knotpeg and runs it on the example data in examples/.
example: program
	mkdir -p $(BUILD)/example
	$(BUILD)/knotpeg examples/gang.csv examples/stamm.csv examples/netz.net \
		$(BUILD)/example/knotpeg.txt $(BUILD)/example/knotpeg.bzl -dist 150 \
		-prot $(BUILD)/example/bericht.csv -karte $(BUILD)/example/karte.svg \
		-ansicht $(BUILD)/example/ansicht.html
	@echo
	$(BUILD)/knotpeg examples/gang_zeilen.csv examples/stamm.csv examples/netz.net \
		$(BUILD)/example/knotpeg_zeilen.txt $(BUILD)/example/knotpeg_zeilen.bzl -typ 2
	@echo
	$(BUILD)/knotpeg examples/gang_logger.csv examples/stamm.csv examples/netz.net \
		$(BUILD)/example/knotpeg_tagesmittel.txt $(BUILD)/example/knotpeg_tagesmittel.bzl \
		-typ 2 -mittel tag
	@echo
	@echo
	@echo "Assignment report, $(BUILD)/example/bericht.csv:"
	@tr -d '\r' < $(BUILD)/example/bericht.csv
	@echo
	@echo "Written to $(BUILD)/example/:"
	@echo "  knotpeg.txt, knotpeg.bzl               time series and batch list (column layout, -dist 150)"
	@echo "  bericht.csv                            the assignment report above"
	@echo "  karte.svg                              map of the assignment, for a browser"
	@echo "  ansicht.html                           check view: map, table, hydrographs, for a browser"
	@echo "  knotpeg_zeilen.txt, knotpeg_zeilen.bzl the same readings from the row layout"
	@echo "  knotpeg_tagesmittel.txt, .bzl          daily means of 15-minute logger readings (-mittel tag)"

# Builds and runs every test (knotpeg.exe too, when MinGW-w64 is installed, for the Wine test;
# puppeteer-core from the lock file, when npm is installed, for the check view's browser test).
test: build windows-if-possible view-test-tools
	ctest --preset release -j $(JOBS)

view-test-tools:
	@if [ -d tests/view/node_modules/puppeteer-core ]; then :; \
	elif command -v npm >/dev/null; then npm ci --prefix tests/view --no-audit --no-fund; \
	else echo "no npm: the check view's browser test is skipped"; fi

# knotpeg.exe for 64-bit Windows, cross-built with Debian's MinGW-w64: build-windows/knotpeg.exe
windows:
	cmake --preset windows $(STRICT)
	cmake --build --preset windows -j $(JOBS)

windows-if-possible:
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then $(MAKE) windows; \
	else echo "no MinGW-w64 (g++-mingw-w64-x86-64-posix): no knotpeg.exe, the Wine test is skipped"; fi

# The download for Windows: the exe, the manual as HTML and as _readme.pdf (which the usage text
# names), the German guide LIESMICH.txt and the example data with a script that runs it.
VERSION = $(shell grep -o 'knotpeg VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
WINDOWS_ZIP = knotpeg-$(VERSION)-windows-x64.zip
windows-zip: windows
	rm -rf build-windows/zip && mkdir -p build-windows/zip/knotpeg/beispiel
	cp build-windows/knotpeg.exe build-windows/zip/knotpeg/
	mandoc -Thtml doc/knotpeg.1 | python3 packaging/manual_html.py > build-windows/zip/knotpeg/knotpeg.html
	groff -k -mandoc -Tpdf doc/knotpeg.1 > build-windows/zip/knotpeg/_readme.pdf
	cp packaging/LIESMICH.txt build-windows/zip/knotpeg/
	cp examples/* packaging/beispiel.cmd build-windows/zip/knotpeg/beispiel/
	rm -f $(WINDOWS_ZIP)
	cd build-windows/zip && cmake -E tar cf ../../$(WINDOWS_ZIP) --format=zip knotpeg
	@echo "Written: $(WINDOWS_ZIP)"

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	cmake --preset sanitize $(STRICT)
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# libFuzzer targets, built with clang, ASan and UBSan.
fuzz-build:
	cmake --preset fuzz $(STRICT)
	cmake --build --preset fuzz -j $(JOBS)

# Runs every fuzz target for FUZZ_SECONDS; new inputs go to a scratch folder, the saved corpus
# in fuzz/corpus is only read. Any finding fails, and is left as crash-* in $(FUZZ_BUILD).
fuzz: fuzz-build
	set -e; for target in $(FUZZ_TARGETS); do \
		scratch=$$(mktemp -d); \
		echo "fuzz_$$target for $(FUZZ_SECONDS) s"; \
		if ! $(FUZZ_BUILD)/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 \
			-print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/$$target- \
			$$scratch fuzz/corpus/$$target > $$scratch.log 2>&1; then \
			tail -40 $$scratch.log; echo "fuzz_$$target found a fault"; exit 1; \
		fi; \
		grep -E "stat::number_of_executed_units" $$scratch.log; \
		rm -rf $$scratch $$scratch.log; \
	done

# Installs into PREFIX (default /usr/local): the program and its man page.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package in $(BUILD): apt install ./$(BUILD)/knotpeg_*.deb
package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	$(BUILD)/knotpeg_bench

format:
	clang-format -i $(FORMATTED)

# Fails when a source is not formatted as .clang-format says.
format-check:
	clang-format --dry-run -Werror $(FORMATTED)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) build-windows
