# Shared build settings and helpers for every folder of the suite.

add_compile_options(-Wall -Wextra)
# Every quoted include names its file by path from the repository root ("platform/window/gdi.h").
include_directories(${PROJECT_SOURCE_DIR})
if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
if(SUITE_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(SUITE_BENCH OFF)
  endif()
endif()

# suite_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENV ...] [TIMEOUT s])
# Builds a GoogleTest executable and registers its cases with ctest.
# Label "unit" (the default) marks tests that also run under the sanitizers, "integration" the
# rest. GUI tests get Qt's offscreen platform; every test run gets a fresh scratch folder
# ($SUITE_TEST_SCRATCH) and a private registry inside it ($NVR_REGISTRY_DIR). ENV adds NAME=VALUE.
function(suite_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${name})
  # The environment goes through `cmake -E env` as the test's launcher: list-valued test
  # properties do not survive gtest_discover_tests, a launcher does (for discovery and runs).
  # The launcher gives every run its own $SUITE_TEST_SCRATCH and registry below ${scratch}.
  set(env QT_QPA_PLATFORM=offscreen
      SUITE_BIN_DIR=${CMAKE_BINARY_DIR}/bin SUITE_LIB_DIR=${CMAKE_BINARY_DIR}/lib
      SUITE_SOURCE_DIR=${CMAKE_SOURCE_DIR} ${T_ENV})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;${env};sh;${CMAKE_SOURCE_DIR}/cmake/test-launcher.sh;${scratch}")
  # One label per test: list-valued properties are cut to their first item on the way.
  list(GET T_LABELS 0 label)
  if(label STREQUAL "unit")
    set_property(GLOBAL APPEND PROPERTY SUITE_UNIT_TESTS ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT})
endfunction()

# suite_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark program, built with SUITE_BENCH.
function(suite_add_bench name)
  if(NOT SUITE_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# suite_add_unit_tests_target(): the target `suite_unit_tests` builds every "unit" test program and
# what those tests declared they need, and nothing else: the sanitizer pass builds only that.
# Called once, after every folder has joined the build.
function(suite_add_unit_tests_target)
  get_property(tests GLOBAL PROPERTY SUITE_UNIT_TESTS)
  add_custom_target(suite_unit_tests)
  if(tests)
    add_dependencies(suite_unit_tests ${tests})
  endif()
endfunction()
