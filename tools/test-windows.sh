#!/usr/bin/env bash
# Cross-builds the core, sfxtool and their tests for Windows with mingw-w64 and runs them under
# wine, in a private wine prefix (build/wine) whose server this script starts and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh windows
cmake --preset windows-cross
cmake --build --preset windows-cross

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
ctest --preset windows-cross
