#!/usr/bin/env bash
# make package: the release build of the three programs, their man pages and screenshots (taken
# under Xvfb), and the Debian package of them: build/release/korvo-sound-tools_VERSION_ARCH.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/install-deps.sh package
cmake --preset release
cmake --build --preset release --target programs man_pages
tools/screenshots.sh build/release build/release/packaging/screenshots
rm -f build/release/korvo-sound-tools_*.deb
(cd build/release && cpack -G DEB)
ls build/release/korvo-sound-tools_*.deb
