# Shared build settings and helpers for every folder of the suite.

add_compile_options(-Wall -Wextra)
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
# Label "unit" marks tests that also run under the sanitizers; GUI tests get Qt's offscreen
# platform; every test gets a private scratch registry and root prefix under the build tree.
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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS "${T_LABELS}"
      TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SUITE_TEST_SCRATCH=${scratch};NVR_REGISTRY_DIR=${scratch}/registry;SUITE_BIN_DIR=${CMAKE_BINARY_DIR}/bin;SUITE_LIB_DIR=${CMAKE_BINARY_DIR}/lib;SUITE_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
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
