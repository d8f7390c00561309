# GoogleTest for the unit tests. Linux uses Debian's libgtest-dev. For
# Windows it is built here from Debian's own sources (/usr/src/googletest,
# the googletest package) by the cross compiler, and the tests run under
# Wine: CTest and test discovery start them through tests/windows/wine_run.sh.
if(NOT WIN32)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  return()
endif()

set(PELQUIN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for cross builds")
if(NOT EXISTS ${PELQUIN_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${PELQUIN_GOOGLETEST_SOURCE}: "
                      "install Debian's googletest package, or configure with -DPELQUIN_TESTS=OFF")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Windows' own threads: winpthreads under GoogleTest would only add a runtime.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${PELQUIN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/windows/wine_run.sh)
endif()
include(GoogleTest)
