# One command to build and play, one to test. Everything else is set up by the
# project's own scripts.
#
#   make demo            install what is missing, build the player and its data, play
#                        (make demo ARGS="--frames 600" hands options to the player)
#   make test            install, build, run the whole suite headless
#   make test SANITIZE=1 the same under ASan + UBSan (separate build folder)
#   make test TSAN=1     the same under ThreadSanitizer (build-tsan/)
#   make fuzz            libFuzzer targets with clang (build-fuzz/fuzz/)
#   make bench           build and run the benchmarks
#   make web             the production in a web page (build-web/site/, emscripten)
#   make web-dist        the folder to publish: dist-web/, each file also compressed
#   make web-test        play it in headless chromium and check it
#   make install         install into PREFIX (default /usr/local), DESTDIR honoured
#   make deb             the Debian package in build/package/, checked by lintian
#   make release         build/vovevazer-VERSION-linux-x86_64.tar.gz

JOBS ?= $(shell nproc)
SANITIZE ?= 0
TSAN ?= 0

ifeq ($(TSAN),1)
BUILD ?= build-tsan
CONFIG_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVVZ_TSAN=ON -DVVZ_BENCH=OFF
else ifeq ($(SANITIZE),1)
BUILD ?= build-asan
# The sanitized build runs the suite only: no benchmarks.
CONFIG_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVVZ_SANITIZE=ON -DVVZ_BENCH=OFF
else
BUILD ?= build
CONFIG_FLAGS := -DCMAKE_BUILD_TYPE=Release
endif

# CI turns warnings into errors.
ifneq ($(CI),)
CONFIG_FLAGS += -DVVZ_WERROR=ON
endif

PREFIX ?= /usr/local

.PHONY: all deps configure build test demo data fuzz bench clean web web-deps web-dist web-test install deb release package-deps

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CONFIG_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

data: build
	@cmake --build $(BUILD) --target data -j $(JOBS)

test: build
	@cd $(BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS)

# The player, the tools that make its data and the toolbox (the README's
# "Make your own scene" runs build/vvz); the compiler's output goes
# to a log that is shown when the build fails.
demo: configure
	@echo "Building the player, its data and the toolbox (log: $(BUILD)/demo-build.log)..."
	@cmake --build $(BUILD) --target vovevazer vvz data -j $(JOBS) >$(BUILD)/demo-build.log 2>&1 || \
		{ tail -n 40 $(BUILD)/demo-build.log; echo "make demo: the build failed; see $(BUILD)/demo-build.log"; exit 1; }
	@cd $(BUILD)/data && ../vovevazer $(ARGS)

fuzz:
	@VVZ_FUZZ_DEPS=1 scripts/install-deps
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DVVZ_FUZZ=ON -DVVZ_SANITIZE=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $$(cd fuzz && ls *_fuzz.cpp 2>/dev/null | sed 's/\.cpp$$//')

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

web-deps:
	@VVZ_WEB_DEPS=1 scripts/install-deps

# Only what the page needs: the data tools and the data natively, then the
# player's sources and the libraries for WebAssembly; the compilers' output
# goes to logs that are shown when the build fails.
web: web-deps configure
	@echo "Building the page's data (log: $(BUILD)/web-data.log)..."
	@cmake --build $(BUILD) --target data -j $(JOBS) >$(BUILD)/web-data.log 2>&1 || \
		{ tail -n 40 $(BUILD)/web-data.log; echo "make web: the data build failed; see $(BUILD)/web-data.log"; exit 1; }
	@JOBS=$(JOBS) VVZ_DATA=$(BUILD)/data scripts/build-web

web-dist: web
	@scripts/build-web --dist

# The native player (and the stand-in's writer) make the frames to compare;
# the test serves dist-web, the folder to publish.
web-test: web-dist
	@echo "Building the native player to compare with (log: $(BUILD)/web-test-build.log)..."
	@cmake --build $(BUILD) --target vovevazer write_part_archive -j $(JOBS) >$(BUILD)/web-test-build.log 2>&1 || \
		{ tail -n 40 $(BUILD)/web-test-build.log; echo "make web-test: the build failed; see $(BUILD)/web-test-build.log"; exit 1; }
	@VVZ_NATIVE_BUILD=$(BUILD) /usr/bin/python3 scripts/web-test

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The package tools (dpkg-dev for dpkg-shlibdeps, lintian) come with
# VVZ_PACKAGE_DEPS=1.
package-deps:
	@VVZ_PACKAGE_DEPS=1 scripts/install-deps

deb: package-deps build
	@rm -f $(BUILD)/package/vovevazer_*.deb
	@cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/package >$(BUILD)/cpack.log 2>&1 || { cat $(BUILD)/cpack.log; exit 1; }
	@lintian --fail-on error $(BUILD)/package/vovevazer_*.deb
	@ls $(BUILD)/package/vovevazer_*.deb

release: build
	@scripts/release $(BUILD)

clean:
	rm -rf build build-asan build-fuzz build-tsan build-web build-web-test dist-web
