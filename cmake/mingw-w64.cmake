# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, for std::thread).
# Programs are linked statically, so an .exe runs under wine or on Windows without any DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
# The libraries tools/windows-deps.sh cross-built from Debian's sources, found there first.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SFX_WINDOWS_DEPS)
if(SFX_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${SFX_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${SFX_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${SFX_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest (and test discovery) start the .exe files through wine.
find_program(SFX_WINE NAMES wine64 wine)
if(SFX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SFX_WINE})
endif()
