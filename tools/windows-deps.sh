#!/usr/bin/env bash
# The libraries of the Windows build, cross-built with mingw-w64 from Debian's own source packages
# (apt-get source, the same versions as the Linux build) into a folder of the user's cache:
#   ${XDG_CACHE_HOME:-~/.cache}/korvo-windows-deps/KEY
# KEY is a hash of the toolchain file and the cross compiler's version, so a machine builds each
# library once. A library done is marked by a stamp holding a hash of its recipe below: a changed
# recipe builds that library again, and a run that was stopped goes on where it stopped.
#
#   tools/windows-deps.sh [LIBRARY...]   builds those (with what they need) or, with none, all
#   tools/windows-deps.sh --prefix       prints the folder and builds nothing
#   tools/windows-deps.sh --check        builds nothing; succeeds when every library is built
#
# The last line printed is the folder. Everything but Qt and SDL2 is a static library, so the
# programs carry them inside; Qt and SDL2 are DLLs, deployed beside the programs.
set -euo pipefail
shopt -s inherit_errexit
root="$(cd "$(dirname "$0")/.." && pwd)"
host=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64.cmake"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/korvo-windows-deps"
compiler_version="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null || true)"
key="$(cat "$toolchain" <(echo "$compiler_version") | sha256sum | cut -c1-16)"
prefix="$cache/$key"
if [ "${1:-}" = --prefix ]; then
  echo "$prefix"
  exit 0
fi
work="$cache/work"
jobs="${SFX_JOBS:-2}"
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/bin" "$work"
# One build at a time on a machine: a run that has something to build waits for another that
# builds, then finds its stamps.
exec 9>"$cache/.lock"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# What the builds need; a --check builds nothing, so it installs and adds nothing.
if [ "${1:-}" != --check ]; then
  "$root/tools/install-deps.sh" windows-deps

  # Debian's source packages: a deb-src entry for every archive the machine already takes packages
  # from, made once.
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "Adding deb-src entries for Debian's source packages"
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      sed 's/^Types:.*/Types: deb-src/' "$f" | $sudo tee "${f%.sources}-src.sources" >/dev/null
    done
    if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/korvo-deb-src.list >/dev/null
    fi
    $sudo apt-get update -qq
  fi
fi

# Unpacks Debian's source of a package into $work/NAME (once) and prints that folder. Where the
# mirror lacks the newest source (an update's), the release's is taken; where it lacks a part of
# the source package (a .debian.tar.xz gone from the mirror), the upstream tarball alone is
# unpacked: the libraries build from upstream's own files.
source_of() {
  local package="$1" dir="$work/$1"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$work/$package.tmp"
    mkdir -p "$work/$package.tmp"
    # The newest source first; where the archive of updates lacks it, the release's own.
    local codename
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    if ! (cd "$work/$package.tmp" && apt-get source -qq "$package" >/dev/null 2>&1) &&
      ! (cd "$work/$package.tmp" && rm -rf ./* && apt-get source -qq "$package/$codename" >/dev/null 2>&1); then
      echo "apt-get source $package failed; unpacking its upstream tarball alone" >&2
      rm -rf "$work/$package.tmp"
      mkdir -p "$work/$package.tmp"
      local uri
      uri="$(apt-get source --print-uris -qq "$package" | tr -d "'" | awk '$1 ~ /orig\.tar/ {print $1; exit}')"
      (cd "$work/$package.tmp" && curl -fsSLO "$uri" && tar xf ./*.orig.tar.* && rm ./*.orig.tar.*)
    fi
    local top
    top="$(find "$work/$package.tmp" -mindepth 1 -maxdepth 1 -type d | head -1)"
    mv "$top" "$dir"
    rm -rf "$work/$package.tmp"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

cross_env() {
  export CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib"
  export WINDRES="$host-windres" RC="$host-windres" STRIP="$host-strip"
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
  export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
}

# A CMake project of a source package, cross-built and installed into the prefix.
cmake_build() {
  local src="$1" build="$2"
  shift 2
  (
    cross_env
    unset CC CXX
    cmake -S "$src" -B "$build" -G Ninja -Wno-dev \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSFX_WINDOWS_DEPS="$prefix" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
    cmake --build "$build" -j "$jobs"
    cmake --install "$build"
  )
}

# An autotools project, cross-built in its own folder.
configure_build() {
  local src="$1" build="$2"
  shift 2
  (
    cross_env
    # Afresh: make does not rebuild objects whose flags alone changed.
    rm -rf "$build"
    mkdir -p "$build"
    cd "$build"
    "$src/configure" --host="$host" --prefix="$prefix" --enable-static --disable-shared "$@"
    make -j "$jobs"
    make install
  )
}

# A static library's users need what it needs: Libs.private and Requires.private joined to Libs
# and Requires, so pkg-config without --static (as CMake asks it) gives the whole link line.
static_pkgconfig() {
  local pc
  for pc in "$prefix"/lib/pkgconfig/*.pc; do
    python3 - "$pc" <<'EOF'
import re, sys
path = sys.argv[1]
lines = open(path).read().splitlines()
fields = {}
for line in lines:
    m = re.match(r'^(Libs|Requires)(\.private)?:\s*(.*)$', line)
    if m:
        fields.setdefault(m.group(1), []).append(m.group(3))
out = []
for line in lines:
    m = re.match(r'^(Libs|Requires)(\.private)?:', line)
    if not m:
        out.append(line)
    elif not m.group(2):
        out.append(m.group(1) + ': ' + ' '.join(v for v in fields[m.group(1)] if v))
for name in ('Libs', 'Requires'):
    if name in fields and not any(l.startswith(name + ':') for l in out):
        out.append(name + ': ' + ' '.join(v for v in fields[name] if v))
open(path, 'w').write('\n'.join(out) + '\n')
EOF
  done
}

build_zlib() {
  # The static library alone: Debian's source has no resource file for zlib's DLL.
  local src build="$work/zlib-build"
  src="$(source_of zlib)"
  cmake -S "$src" -B "$build" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  cmake --build "$build" -j "$jobs" --target zlibstatic
  cp "$src/zlib.h" "$build/zconf.h" "$prefix/include/"
  cp "$build/libzlibstatic.a" "$prefix/lib/libz.a"
  cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
Name: zlib
Description: zlib compression library
Version: 1.2.13
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
EOF
}

build_libzip() {
  cmake_build "$(source_of libzip)" "$work/libzip-build" \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF
  # A static libzip's users must not ask for its functions from a DLL.
  sed -i 's/^Cflags:.*/& -DZIP_STATIC/' "$prefix/lib/pkgconfig/libzip.pc"
}

build_openssl() {
  local src
  src="$(source_of openssl)"
  (
    cross_env
    mkdir -p "$work/openssl-build"
    cd "$work/openssl-build"
    "$src/Configure" mingw64 no-shared no-asm no-tests no-engine \
      --prefix="$prefix" --libdir=lib
    make -j "$jobs" build_libs
    make install_dev
  )
}

build_nlohmann_json() {
  cmake_build "$(source_of nlohmann-json3)" "$work/nlohmann-build" -DJSON_BuildTests=OFF \
    -DJSON_Install=ON
}

build_ogg() {
  cmake_build "$(source_of libogg)" "$work/ogg-build" -DINSTALL_DOCS=OFF
}

build_vorbis() {
  cmake_build "$(source_of libvorbis)" "$work/vorbis-build"
}

build_flac() {
  # mingw's stack protector needs libssp at every link: FLAC goes without, as on the other libs.
  cmake_build "$(source_of flac)" "$work/flac-build" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOCS=OFF -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON \
    -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
  sed -i 's/^Cflags:.*/& -DFLAC__NO_DLL/' "$prefix/lib/pkgconfig/flac.pc"
}

build_opus() {
  # Through its configure: the upstream tarball lacks a file of its CMake build.
  # _FORTIFY_SOURCE given as 0, so its configure adds no checks that need mingw's libssp.
  configure_build "$(source_of opus)" "$work/opus-build" --disable-stack-protector --disable-doc \
    --disable-extra-programs CFLAGS="-O2 -D_FORTIFY_SOURCE=0"
}

build_mpg123() {
  configure_build "$(source_of mpg123)" "$work/mpg123-build" --with-cpu=generic_fpu \
    --disable-components --enable-libmpg123 --disable-modules --with-audio=dummy
}

build_lame() {
  configure_build "$(source_of lame)" "$work/lame-build" --disable-frontend --disable-gtktest \
    --disable-decoder
}

build_libsndfile() {
  CFLAGS="-DFLAC__NO_DLL" cmake_build "$(source_of libsndfile)" "$work/libsndfile-build" \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON \
    -DINSTALL_MANPAGES=OFF -DENABLE_CPACK=OFF -DBUILD_REGTEST=OFF
}

build_libsoxr() {
  cmake_build "$(source_of libsoxr)" "$work/libsoxr-build" -DBUILD_TESTS=OFF \
    -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
}

build_libebur128() {
  cmake_build "$(source_of libebur128)" "$work/libebur128-build" -DBUILD_STATIC_LIBS=ON \
    -DENABLE_INTERNAL_QUEUE_H=ON
  # Only the static library: the programs carry it.
  rm -f "$prefix/lib/libebur128.dll.a" "$prefix/bin/libebur128.dll"
}

build_libsdl2() {
  cmake_build "$(source_of libsdl2)" "$work/libsdl2-build" -DBUILD_SHARED_LIBS=ON \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF
}

# ICU: a native build first (its tools make the data), then the cross build on it. Only the
# library of the common part is used (case folding, whose tables are compiled in), so the data is
# packaged as a file the programs never load.
build_icu() {
  local src
  src="$(source_of icu)/source"
  (
    mkdir -p "$work/icu-native"
    cd "$work/icu-native"
    [ -f Makefile ] || "$src/configure" --disable-tests --disable-samples --disable-extras \
      --disable-layoutex --disable-icuio
    make -j "$jobs"
  )
  (
    cross_env
    mkdir -p "$work/icu-build/data/out/tmp"
    cd "$work/icu-build"
    "$src/configure" --host="$host" --with-cross-build="$work/icu-native" --prefix="$prefix" \
      --enable-static --disable-shared --with-data-packaging=archive --disable-tests \
      --disable-samples --disable-extras --disable-layoutex --disable-icuio --disable-tools
    make -j "$jobs"
    make install
  )
  # mingw's static ICU libraries are named sicu*; CMake's FindICU asks for icu*.
  local lib
  for lib in "$prefix"/lib/libsicu*.a; do
    ln -sf "$(basename "$lib")" "$prefix/lib/lib${lib##*/libs}"
  done
}

# Tablets are left out: Debian's source has no wintab.h, which the windows platform needs for them.
build_qt6_base() {
  cmake_build "$(source_of qt6-base)" "$work/qt6-base-build" -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_libpng=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_sql_sqlite=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF
}

# What each library needs built before it.
needs() {
  case "$1" in
    libzip) echo zlib ;;
    vorbis | flac | opus) echo ogg ;;
    libsndfile) echo ogg vorbis flac opus mpg123 lame ;;
    *) ;;
  esac
}
all=(icu zlib libzip openssl nlohmann_json ogg vorbis flac opus mpg123 lame libsndfile libsoxr
  libebur128 libsdl2 qt6_base)

# A library's recipe as it stands, and whether the library is built by it.
recipe() { declare -f "build_$1" | sha256sum | cut -c1-16; }
built() { [ "$(cat "$prefix/.done-$1" 2>/dev/null)" = "$(recipe "$1")" ]; }

build() {
  local lib="$1" dep
  for dep in $(needs "$lib"); do build "$dep"; done
  built "$lib" && return 0
  flock 9
  built "$lib" && return 0
  echo "== $lib"
  local start=$SECONDS
  "build_$lib"
  static_pkgconfig
  recipe "$lib" >"$prefix/.done-$lib"
  echo "== $lib built in $((SECONDS - start)) s"
}

if [ "${1:-}" = --check ]; then
  for lib in "${all[@]}"; do built "$lib" || exit 1; done
  exit 0
fi
if [ $# -eq 0 ]; then set -- "${all[@]}"; fi
for lib in "$@"; do build "${lib//-/_}"; done
echo "$prefix"
