# Shared build settings and helpers for every folder of the suite.

add_compile_options(-Wall -Wextra)

# Compiler cache: ccache when it is installed and no other launcher is set, never required.
option(SUITE_CCACHE "Compile through ccache when it is installed" ON)
if(SUITE_CCACHE)
  find_program(SUITE_CCACHE_PROGRAM ccache)
  foreach(lang C CXX)
    if(SUITE_CCACHE_PROGRAM AND NOT CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${SUITE_CCACHE_PROGRAM})
    endif()
  endforeach()
endif()

# Unity builds: the sources of a target are compiled in batches of a few files each, one compile
# per batch, so that the headers and the templates they share are compiled once per batch. Names
# local to a file (static functions, anonymous namespaces) share the batch: two that clash are an
# error at compile time; keep such files apart by their names or with SKIP_UNITY_BUILD_INCLUSION.
# -DSUITE_UNITY=OFF compiles every file alone.
option(SUITE_UNITY "Compile every target's sources in batches (unity build)" ON)
set(SUITE_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")
set(CMAKE_UNITY_BUILD ${SUITE_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${SUITE_UNITY_BATCH})
# Link with lld where it is installed: the test programs carry debug info, and lld links them
# with a quarter of the CPU GNU ld takes (a CI run links some four hundred programs and libraries).
option(SUITE_LLD "Link with lld when the compiler accepts -fuse-ld=lld" ON)
include(CheckLinkerFlag)
if(SUITE_LLD)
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
# Qt Widgets for every folder: the Qt tests' shared main uses it.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)

if(SUITE_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(SUITE_BENCH OFF)
  endif()
endif()

# The program that starts every test process with its environment and a scratch folder of its
# own (suite_add_test, cmake/test_launcher.cpp). It is a plain program in every tree: the
# sanitizer and fuzz flags the tree adds are taken off its options, so that it neither slows every
# test start nor reports on itself. Linked statically where the toolchain can: a test pass starts
# well over a thousand test processes, and loading the C++ runtime costs each start more than
# the launcher's own work. The tests name it by its path (SUITE_TEST_LAUNCHER): CMake 3.25 takes
# no generator expressions in a launcher.
add_executable(suite_test_launcher ${PROJECT_SOURCE_DIR}/cmake/test_launcher.cpp)
foreach(property COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(options suite_test_launcher ${property})
  if(options)
    list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize")
    set_target_properties(suite_test_launcher PROPERTIES ${property} "${options}")
  endif()
endforeach()
check_linker_flag(CXX "-static" SUITE_HAVE_STATIC_LINK)
if(SUITE_HAVE_STATIC_LINK)
  target_link_options(suite_test_launcher PRIVATE -static)
endif()
set_target_properties(suite_test_launcher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(SUITE_TEST_LAUNCHER ${CMAKE_BINARY_DIR}/bin/suite_test_launcher)

# Test programs' own sources compile at -O1 in optimised builds: a test's code sets up, calls and
# compares, and at -O2 its two hundred compiles take a sixth more CPU for nothing a test measures
# (the libraries under test keep the build type's level). -O0 would save little more and lose the
# warnings that need the optimiser's data flow (-Wmaybe-uninitialized and the like). Empty keeps
# the build type's level; Debug builds stay at -O0.
set(SUITE_TEST_OPTIMIZATION "-O1" CACHE STRING "Optimisation of the test programs' own sources")

# How the test cases of a program become ctest tests, in every tree alike: the cases of one test
# suite run in one process, one after the other, and a suite of more than
# SUITE_TEST_GROUP_MOST_CASES cases in parts of at most that many ("Suite (1 of 2)"), each a ctest
# test (cmake/SuiteTestGroups.cmake). A test process start costs a tenth of a second of CPU on a
# busy virtual machine, and more under AddressSanitizer, so that a pass of some 500 tests takes a
# quarter to a third less CPU than one of 1500 cases; the parts keep a long suite from ending a
# pass alone on a machine with many cores. 1 runs every case in a process of its own (to show that
# no case needs another one run before it in its process).
set(SUITE_TEST_GROUP_MOST_CASES 4 CACHE STRING "Most cases one ctest test runs (0: a whole suite; at most 64; 1: a process per case)")

# Test processes per core: the test command runs this many tests at once on every core, as most
# of them wait on servers, child processes and timers. A test that keeps a core busy (a decoder,
# a flood of pictures, many threads working at once) says CPU to suite_add_test and counts as this
# many test processes (ctest's PROCESSORS), so it has a core's share of the machine.
set(SUITE_TESTS_PER_CORE 3)

# suite_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENV ...] [TIMEOUT s] [CPU])
# Builds a GoogleTest executable and registers its cases with ctest.
# Label "unit" (the default) marks tests that also run under the sanitizers, "integration" the
# rest. GUI tests get Qt's offscreen platform; every test run gets a fresh scratch folder
# ($SUITE_TEST_SCRATCH) and a private registry inside it ($NVR_REGISTRY_DIR). ENV adds NAME=VALUE.
function(suite_add_test name)
  cmake_parse_arguments(T "CPU" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  # The Qt tests' main (platform/window/tests/test_main.cpp) is compiled once for all of them.
  set(sources "")
  set(qt_main OFF)
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(path STREQUAL "${PROJECT_SOURCE_DIR}/platform/window/tests/test_main.cpp")
      set(qt_main ON)
    else()
      list(APPEND sources ${src})
    endif()
  endforeach()
  add_executable(${name} ${sources})
  if(SUITE_TEST_OPTIMIZATION)
    target_compile_options(${name} PRIVATE
      $<$<NOT:$<CONFIG:Debug>>:${SUITE_TEST_OPTIMIZATION}>)
  endif()
  if(qt_main)
    if(NOT TARGET suite_qt_test_main)
      add_library(suite_qt_test_main OBJECT ${PROJECT_SOURCE_DIR}/platform/window/tests/test_main.cpp)
      target_link_libraries(suite_qt_test_main PUBLIC nvr_base Qt6::Widgets GTest::gtest)
    endif()
    target_link_libraries(${name} PRIVATE suite_qt_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${name})
  # The environment goes through the test launcher (suite_test_launcher), set as the test's
  # emulator (for the listing and the runs). It gives every run its own $SUITE_TEST_SCRATCH and
  # registry below ${scratch}, and sets the NAME=VALUE items before its "--".
  set(env QT_QPA_PLATFORM=offscreen
      SUITE_BIN_DIR=${CMAKE_BINARY_DIR}/bin SUITE_LIB_DIR=${CMAKE_BINARY_DIR}/lib
      SUITE_SOURCE_DIR=${CMAKE_SOURCE_DIR} ${T_ENV})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${SUITE_TEST_LAUNCHER};${scratch};${env};--")
  add_dependencies(${name} suite_test_launcher)
  # One label per test: list-valued properties are cut to their first item on the way.
  list(GET T_LABELS 0 label)
  if(label STREQUAL "unit")
    set_property(GLOBAL APPEND PROPERTY SUITE_UNIT_TESTS ${name})
  endif()
  _suite_add_test_suites(${name} "${label}" ${T_TIMEOUT} "${T_CPU}")
endfunction()

# One ctest test per test suite of program `name`: at test time ctest includes a file that lists
# the program's suites (cmake/SuiteTestGroups.cmake). Its tests have the label, a time bound of
# `timeout` per case, and the CPU tests' slots. A CPU test also starts before the others (a COST
# above any test's seconds): ctest starts a test of several slots only when that many are free at
# once, and while short tests take each slot as it falls free that is at the end of the pass,
# where the CPU tests then run alone.
function(_suite_add_test_suites name label timeout cpu)
  if(NOT timeout MATCHES "^[0-9]+$")
    message(FATAL_ERROR "suite_add_test(${name}): TIMEOUT is whole seconds, not '${timeout}'")
  endif()
  get_target_property(launcher ${name} CROSSCOMPILING_EMULATOR)
  set(processors "")
  set(cost "")
  if(cpu)
    set(processors ${SUITE_TESTS_PER_CORE})
    set(cost 10000)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(SUITE_GROUP_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(SUITE_GROUP_LAUNCHER [==[${launcher}]==])
set(SUITE_GROUP_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(SUITE_GROUP_NAME [==[${name}]==])
set(SUITE_GROUP_LABEL [==[${label}]==])
set(SUITE_GROUP_TIMEOUT ${timeout})
set(SUITE_GROUP_PROCESSORS [==[${processors}]==])
set(SUITE_GROUP_COST [==[${cost}]==])
set(SUITE_GROUP_MOST_CASES ${SUITE_TEST_GROUP_MOST_CASES})
set(SUITE_GROUP_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(SUITE_GROUP_CMAKE [==[${CMAKE_COMMAND}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/SuiteTestGroups.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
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
    # The replaying main is compiled once for all targets.
    if(NOT TARGET suite_fuzz_replay_main)
      add_library(suite_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    endif()
    target_link_libraries(${name} PRIVATE suite_fuzz_replay_main)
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
