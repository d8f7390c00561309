# Seconds a module's unit test may run before CTest ends it as failed.
set(PELQUIN_MODULE_TEST_TIMEOUT 120)

# One static library per module folder, built from every .cpp in it; the
# *_test.cpp files beside them make the module's unit-test executable.
function(pelquin_module name)
  cmake_parse_arguments(M "" "" "DEPS;EXTRA_SOURCES;EXTRA_TESTS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A *_main.cpp is the entry of a program built from the module.
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz|_main)\\.cpp$")
  if(NOT sources AND NOT M_EXTRA_SOURCES)
    # A module still without code: a header-only placeholder.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources} ${M_EXTRA_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(APPEND tests ${M_EXTRA_TESTS})
  if(tests AND PELQUIN_TESTS)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest_main)
    # Test support lives in tests/support, never beside production code.
    target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    # A hang fails in minutes, with the test's name, instead of running into
    # CI's own limit.
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "PELQUIN_INSTALL_DIR=${PELQUIN_INSTALL_DIR}"
                                    TIMEOUT ${PELQUIN_MODULE_TEST_TIMEOUT})
  endif()
endfunction()
