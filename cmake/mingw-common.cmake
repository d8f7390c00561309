# What the two Windows toolchains share: Debian's mingw-w64 cross compilers,
# the libraries cross-built by scripts/windows_deps.sh, and a C and C++
# runtime linked into every executable and DLL, so an installed folder runs
# on a clean Windows with no compiler DLLs beside it.
#
# Included by mingw-x86_64.cmake and mingw-i686.cmake once they have set
# PELQUIN_MINGW_TRIPLET, PELQUIN_WINDOWS_ARCH and CMAKE_SYSTEM_PROCESSOR.

set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: GCC 12's libstdc++ has std::thread and
# std::condition_variable only there. Named in full, so the choice never
# depends on update-alternatives.
set(CMAKE_C_COMPILER /usr/bin/${PELQUIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${PELQUIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${PELQUIN_MINGW_TRIPLET}-windres)

# The libraries' cache: one folder per architecture, outside every build
# tree, so build folders can be wiped without rebuilding OpenSSL.
if(DEFINED ENV{PELQUIN_WINDOWS_DEPS} AND NOT "$ENV{PELQUIN_WINDOWS_DEPS}" STREQUAL "")
  set(PELQUIN_WINDOWS_DEPS_PREFIX "$ENV{PELQUIN_WINDOWS_DEPS}/${PELQUIN_WINDOWS_ARCH}")
else()
  set(PELQUIN_WINDOWS_DEPS_PREFIX "$ENV{HOME}/.cache/pelquin/windows-deps/${PELQUIN_WINDOWS_ARCH}")
endif()
if(NOT EXISTS "${PELQUIN_WINDOWS_DEPS_PREFIX}/versions.txt")
  message(STATUS "No Windows libraries in ${PELQUIN_WINDOWS_DEPS_PREFIX} yet: "
                 "scripts/windows_deps.sh ${PELQUIN_WINDOWS_ARCH} builds them")
endif()

# Libraries, headers and package files come from the cache and the mingw-w64
# runtime only, never from the Linux system; programs (nasm, perl, pkg-config)
# from the host.
set(CMAKE_FIND_ROOT_PATH "${PELQUIN_WINDOWS_DEPS_PREFIX}" /usr/${PELQUIN_MINGW_TRIPLET})
set(CMAKE_PREFIX_PATH "${PELQUIN_WINDOWS_DEPS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# FindOpenSSL adds ws2_32 and crypt32, which the static libcrypto needs,
# only when told the libraries are static.
set(OPENSSL_USE_STATIC_LIBS TRUE)

# pkg-config sees the cache's .pc files only: a Linux one would hand the
# cross compiler /usr/include.
set(ENV{PKG_CONFIG_LIBDIR} "${PELQUIN_WINDOWS_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# Boost's headers are the same for every target: the cache holds a folder
# with nothing but a link to Debian's /usr/include/boost. The whole of
# /usr/include must never reach the cross compiler (glibc's headers would
# shadow mingw-w64's). A standard folder (-isystem, after the targets' own),
# so a CMAKE_CXX_FLAGS given on the command line cannot drop it.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${PELQUIN_WINDOWS_DEPS_PREFIX}/host-headers/boost")

set(_pelquin_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_pelquin_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_pelquin_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_pelquin_static_runtime}")
