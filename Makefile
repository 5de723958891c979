# Plain entry points; everything else is CMake.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build example test test-sanitize bench format clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# Builds knotpeg and runs it on the example data in examples/.
example: build
	mkdir -p $(BUILD)/example
	$(BUILD)/knotpeg examples/gang.csv examples/stamm.csv examples/netz.net \
		$(BUILD)/example/knotpeg.txt $(BUILD)/example/knotpeg.bzl
	@echo
	$(BUILD)/knotpeg examples/gang_zeilen.csv examples/stamm.csv examples/netz.net \
		$(BUILD)/example/knotpeg_zeilen.txt $(BUILD)/example/knotpeg_zeilen.bzl -typ 2 -dist 150
	@echo
	@echo "Written: $(BUILD)/example/knotpeg.txt, knotpeg.bzl (column layout)"
	@echo "         $(BUILD)/example/knotpeg_zeilen.txt, knotpeg_zeilen.bzl (row layout, -typ 2 -dist 150)"

# Builds and runs every test.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKNOTPEG_SANITIZE=ON -DKNOTPEG_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/knotpeg_bench

format:
	clang-format -i include/knotpeg/*.hpp src/*.cpp tests/*.cpp tests/*.hpp bench/*.cpp fuzz/*.cpp fuzz/*.hpp

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
