# 32-bit Windows with Debian's mingw-w64, for the makers' 32-bit reader
# libraries: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake ...
# after scripts/windows_deps.sh x86 has filled the libraries' cache.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(PELQUIN_MINGW_TRIPLET i686-w64-mingw32)
set(PELQUIN_WINDOWS_ARCH x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
