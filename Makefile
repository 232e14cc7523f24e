# The two set-up commands: `make run` and `make test`. Both install what is
# missing first, so they work on a fresh Debian 12 with only git and make.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DIR ?=

.PHONY: all deps build program run test bench screenshot asan fuzz soak installed install uninstall package clean

all: build

deps:
	@bash scripts/deps.sh

# Configures a new build folder, and an existing one again when CMAKE_FLAGS
# are given (they stay in its cache for later runs, as cmake keeps them).
configure := $(if $(CMAKE_FLAGS)$(if $(wildcard $(BUILD)/CMakeCache.txt),,new),yes)

# The first steps of every build: the packages, then the configuration when due.
define prepare
	@bash scripts/deps.sh
	$(if $(configure),cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS))
endef

build:
	$(prepare)
	cmake --build $(BUILD) -j $(JOBS)

# Only the program, not the tests and benchmarks.
program:
	$(prepare)
	cmake --build $(BUILD) -j $(JOBS) --target quill-renamer

run: program
	@bash scripts/run.sh "$(BUILD)" "$(DIR)"

# ctest, then each skipped test with its reason.
ctest = QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --output-junit ctest.xml --test-output-size-passed 4000000 --test-output-size-failed 4000000; \
	status=$$?; bash $(CURDIR)/scripts/skipped.sh ctest.xml; exit $$status

test: build
	cd $(BUILD) && $(ctest)

bench: build
	@bash scripts/bench.sh "$(BUILD)"

screenshot: build
	@bash scripts/deps.sh --screenshot
	@bash scripts/screenshot.sh "$(BUILD)"
	@bash scripts/screenshot.sh "$(BUILD)" --page

asan:
	@bash scripts/deps.sh
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILL_SANITIZE=ON -DQUILL_WERROR=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && $(ctest)

fuzz:
	FUZZ_SECONDS=$(or $(FUZZ_SECONDS),300) bash scripts/fuzz.sh

# Random batches through the real window (minutes); SOAK_BATCHES=500 for a short run.
soak: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ./tests/soak/quill_soak $(or $(SOAK_BATCHES),10000) $(or $(SOAK_SEED),1)

# What `install` takes: the program, its icons and manual page.
installed:
	$(prepare)
	cmake --build $(BUILD) -j $(JOBS) --target quill_installed

# PREFIX (default /usr/local) and DESTDIR as usual; the binary goes stripped.
# `make uninstall` takes away what the installs from this build folder put
# there, and the folders they made.
install: installed
	@DESTDIR="$(DESTDIR)" bash scripts/install.sh install "$(BUILD)" "$(or $(PREFIX),/usr/local)"

uninstall:
	@bash scripts/install.sh uninstall "$(BUILD)"

# The Debian packages, built by dpkg-buildpackage from debian/: the .deb, the
# -dbgsym .deb, the .dsc and the .changes land in the build folder.
package:
	@JOBS=$(JOBS) bash scripts/package.sh "$(BUILD)"

clean:
	rm -rf $(BUILD) build-asan build-ci build-fuzz build-deb build-deb-again
