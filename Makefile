# Thin wrapper over CMake. `make run` and `make test` install what is missing first.
RELEASE_DIR := build/release
TEST_DIR    := build/test
JOBS        ?= $(shell nproc)

.PHONY: run test bench package npm-package setup build-release build-test windows clean

setup:
	@bash scripts/setup.sh

build-release: setup
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELQUIN_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

build-test: setup
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELQUIN_SANITIZE=ON \
	      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build $(TEST_DIR) -j $(JOBS)

run: build-release
	cd $(RELEASE_DIR)/pelquin && ./Pelquin

# The Linux tests first; then the Windows folders, Pelquin.exe's end-to-end
# tests, the Windows platform layer's and desktop's tests and the installer
# under Wine (never beside a Linux Pelquin: the
# single-instance rule counts Wine's Pelquin.exe too).
# Every step has a time limit, so that a hang fails in minutes with its
# name: each CTest test its own (a default for any without one), each Wine
# step a whole-step limit.
test: build-test
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300
	$(MAKE) windows
	timeout -k 30 1200 bash tests/windows/run_e2e.sh build/windows-x64/pelquin
	cd build/windows-x64/src/platform && timeout -k 30 600 xvfb-run -a bash ../../../../tests/windows/wine_run.sh --end-server ./platform_tests.exe
	cd build/windows-x64/src/desktop && timeout -k 30 600 xvfb-run -a bash ../../../../tests/windows/wine_run.sh --end-server ./desktop_tests.exe
	timeout -k 30 900 bash tests/windows_installer_test.sh build/windows-x64/pelquin

package: build-release npm-package
	bash scripts/package.sh $(RELEASE_DIR)/pelquin build/packages

# The browser client alone: build/packages/pelquin-client-<version>.tgz.
npm-package:
	bash scripts/npm_package.sh build/packages

bench: build-release
	bash bench/run.sh $(RELEASE_DIR)/pelquin

# Pelquin for Windows, cross-built: build/windows-x64/pelquin and build/windows-x86/pelquin.
windows:
	bash scripts/windows_build.sh

clean:
	rm -rf build
