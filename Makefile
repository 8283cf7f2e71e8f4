# Two commands for a new user: `make run` and `make test`.
.PHONY: run test test-windows test-windows-core windows-package deps release debug bench soak fuzz package clean

deps:
	@tools/install-deps.sh

# Extra cmake options for the configure step, e.g. CONFIGURE=-DSFX_WERROR=ON (as CI has it).
CONFIGURE ?=

# The programs and the demo's generator only: `make run` needs no test or benchmark.
release: deps
	cmake --preset release $(CONFIGURE)
	cmake --build --preset release --target programs

debug: deps
	cmake --preset debug $(CONFIGURE)
	cmake --build --preset debug

# Builds the demo archive, lists and unpacks it; opens Sondera in its folder when there is a display.
run: release
	tools/run-demo.sh build/release

# Everything through ctest, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# with a PulseAudio server (null sink) for the playback tests.
test: debug
	tests/with-pulse.sh tests/run-all.sh

# Everything cross-built for Windows (mingw-w64) on libraries cross-built from Debian's sources,
# and its tests run under wine; test-windows-core: the core, sfxtool and their tests alone.
test-windows:
	tools/test-windows.sh

test-windows-core:
	tools/test-windows.sh core

# The Windows setup program (NSIS): build/windows/korvo-sound-tools-VERSION-setup.exe.
windows-package:
	tools/test-windows.sh package

bench: release
	cmake --build --preset release --target benches
	bench/run.sh build/release

# Sondera's sound output over a long session (about ten minutes): lost ends, memory, latency.
soak: release
	cmake --build --preset release --target benches
	bench/sound.sh build/release

# The Debian package of the three programs, with man pages, the .sfx MIME type and screenshots:
# build/release/korvo-sound-tools_VERSION_ARCH.deb.
package:
	tools/package.sh

# Every fuzz target for SECONDS seconds each (default 60): runs and findings. Not part of make test.
SECONDS ?= 60
fuzz: deps
	tools/fuzz.sh $(SECONDS)

clean:
	rm -rf build demo
