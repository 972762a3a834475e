# Shared build settings and helpers for every folder of the suite.

add_compile_options(-Wall -Wextra)
# Link with lld where it is installed: the test programs carry debug info, and lld links them
# with a quarter of the CPU GNU ld takes (a CI run links some four hundred programs and libraries).
option(SUITE_LLD "Link with lld when the compiler accepts -fuse-ld=lld" ON)
if(SUITE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" SUITE_HAVE_LLD)
  if(SUITE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
# Line tables only: enough for backtraces and sanitizer reports, and a sixth less to compile than
# full debug info. The test command sets it for its two trees; builds for a debugger keep -g.
option(SUITE_LINE_TABLES "Debug info as line tables only (-g1)" OFF)
if(SUITE_LINE_TABLES)
  add_compile_options(-g1)
endif()
# Every quoted include names its file by path from the repository root ("platform/window/gdi.h").
include_directories(${PROJECT_SOURCE_DIR})
option(SUITE_FUZZ "Build the fuzz targets as libFuzzer programs (needs clang)" OFF)
if(SUITE_FUZZ)
  # Every library is instrumented for coverage so that libFuzzer can steer into the parsers; only
  # the fuzz programs link libFuzzer's own main (suite_add_fuzz).
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SUITE_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "")
elseif(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(SUITE_TSAN)
  # A tree of its own for threading checks of chosen tests (ThreadSanitizer cannot be combined
  # with AddressSanitizer).
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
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
  # A parameterised case is named by its generator alone (".../cif"): without NO_PRETTY_VALUES
  # ctest would append the printed parameter to the name.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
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

# suite_add_fuzz(<name> SOURCES ... [LIBS ...] CORPUS <dir> [TIMEOUT <s>])
# SOURCES define the entry point `extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)`.
# With SUITE_FUZZ (clang) the program is a libFuzzer target, built by `suite_fuzz_targets` and
# listed with its seed corpus (and its time bound per input, TIMEOUT, default 25 s) in
# fuzz-targets.txt for scripts/fuzz.sh. In every other build the
# same entry point gets a small main that feeds it each file of the seed corpus, registered as a
# "unit" test: every test run (and the sanitizer pass) replays the corpus.
function(suite_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 25)
  endif()
  if(NOT F_CORPUS)
    message(FATAL_ERROR "suite_add_fuzz(${name}): CORPUS <dir> is required")
  endif()
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(SUITE_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    if(NOT TARGET suite_fuzz_targets)
      add_custom_target(suite_fuzz_targets)
    endif()
    add_dependencies(suite_fuzz_targets ${name})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${name} ${corpus} ${F_TIMEOUT}\n")
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    add_test(NAME ${name} COMMAND ${name} ${corpus})
    set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 300)
    set_property(GLOBAL APPEND PROPERTY SUITE_UNIT_TESTS ${name})
  endif()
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
