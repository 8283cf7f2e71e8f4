#!/usr/bin/env bash
# Cross-builds for Windows with mingw-w64 and runs the tests under wine, in a private wine prefix
# (build/wine) whose server this script starts and stops.
#   tools/test-windows.sh        everything (the windows, conversion, mod packs: preset windows),
#                                on the libraries tools/windows-deps.sh builds from Debian's
#                                sources (once per machine: about half an hour on two cores)
#   tools/test-windows.sh core   the core, sfxtool and their tests alone (preset windows-cross),
#                                which need ICU only
#   tools/test-windows.sh package  the build of everything and its setup program (NSIS), no tests:
#                                build/windows/korvo-sound-tools-VERSION-setup.exe
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-all}"
tools/install-deps.sh windows
if [ "$what" = core ]; then
  preset=windows-cross
  deps="$(tools/windows-deps.sh icu | tail -1)"
else
  preset=windows
  deps="$(tools/windows-deps.sh | tail -1)"
fi
# The full build links the programs with mingw's runtime as DLLs, as Qt's own DLLs are, so one
# C++ runtime serves both; the DLLs are put beside the programs by the install and found here
# through WINEPATH.
cmake --preset "$preset" -DSFX_WINDOWS_DEPS="$deps"
cmake --build --preset "$preset"
if [ "$what" = package ]; then
  (cd build/windows && cpack)
  exit 0
fi

export WINEPREFIX="$PWD/build/wine" WINEDEBUG=-all LC_ALL=C.UTF-8
# No windows: no display, and no offer to install Mono or Gecko into a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The server and wine's own background programs (winedevice.exe and the like) outlive the program
# that started them. Started here with nothing attached, they cannot keep ctest's output pipes open,
# as they would if the first test started them; the server ends with the script, and they with it.
stop_server() { wineserver -k 2>/dev/null || true; }
trap stop_server EXIT
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true # one already running for this prefix will do
if [ -f "$WINEPREFIX/system.reg" ]; then
  wineboot </dev/null >/dev/null 2>&1
else
  echo "Making the wine prefix $WINEPREFIX (once)"
  wineboot -i </dev/null >/dev/null 2>&1
fi
if [ "$preset" = windows ]; then
  runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
  WINEPATH="$(winepath -w "$deps/bin");$(winepath -w "$runtime");$(winepath -w /usr/x86_64-w64-mingw32/lib)"
  QT_PLUGIN_PATH="$(winepath -w "$deps/plugins")"
  export WINEPATH QT_PLUGIN_PATH
fi
# The sound tests play through wine's sound driver into tests/with-pulse.sh's null sink and record
# its monitor; a test that cannot run here fails, saying why, instead of being skipped.
export CI=1
# wine's sound driver lets a short gap into a stream now and then (one to three in a second of
# tone here): the tests that count the separate sounds they hear cannot tell such a gap from the
# pause between two sounds, and are left to the Linux run.
gapless='AudioTest.QueuedSoundsReachTheSinkWholeWithAPauseBetween|SoakTest.PlayAllThroughThreeHundredShortSoundsHearsEveryOneInOrder'
if [ "$preset" = windows ]; then
  echo "Not run under wine (they count sounds split by gaps wine's sound driver lets in):"
  tr '|' '\n' <<<"$gapless" | sed 's/^/  /'
fi
tests/with-pulse.sh tests/run-all.sh "$preset" -E "^($gapless)\$"
