# 64-bit Windows with Debian's mingw-w64:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake ...
# after scripts/windows_deps.sh x64 has filled the libraries' cache.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(PELQUIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(PELQUIN_WINDOWS_ARCH x64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
