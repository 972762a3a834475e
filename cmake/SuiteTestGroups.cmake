# Run at test time (ctest includes it through the folder's TEST_INCLUDE_FILES): registers one ctest
# test per test suite of a GoogleTest program, each running every case of its suite in one process
# (--gtest_filter=<suite>.*). A suite of more cases than SUITE_GROUP_MOST_CASES is cut into parts
# of at most that many, each a test of its own ("<suite> (1 of 3)", its cases named in the filter):
# a long suite's cases then run side by side and do not end a pass alone. The suites come from the
# program's own listing, made again when the program is newer than the list of tests written from
# it last time. A program that is not built, or whose listing fails, is a failing test of its own.
#
# Set by the including file:
#   SUITE_GROUP_PROGRAM   the test program
#   SUITE_GROUP_LAUNCHER  the launcher and its arguments up to and including its "--" (a list)
#   SUITE_GROUP_LIST      the file of ctest commands written from the listing
#   SUITE_GROUP_NAME      the program's target name (names a test that reports a failed listing)
#   SUITE_GROUP_LABEL, SUITE_GROUP_TIMEOUT (per case), SUITE_GROUP_PROCESSORS, SUITE_GROUP_COST
#   SUITE_GROUP_MOST_CASES  the most cases one test runs (empty or 0: a whole suite)
#   SUITE_GROUP_WORKDIR   the tests' working folder
#   SUITE_GROUP_CMAKE     the cmake program (a failed listing's test echoes through it)

# A word for a generated ctest command: a bracket argument, which takes every character as it is.
function(_suite_group_word value out)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

# Appends to `commands` (in the caller's scope) a test named `test` that runs the cases `filter`
# selects, `count` of them.
macro(_suite_group_add test filter count)
  _suite_group_word("${test}" quoted_test)
  set(command "")
  foreach(word IN LISTS SUITE_GROUP_LAUNCHER ITEMS "${SUITE_GROUP_PROGRAM}"
               "--gtest_filter=${filter}")
    _suite_group_word("${word}" quoted)
    string(APPEND command " ${quoted}")
  endforeach()
  # A test's time bound is its cases' bounds together: each case keeps the time it had alone.
  math(EXPR timeout "${SUITE_GROUP_TIMEOUT} * ${count}")
  string(APPEND commands "add_test(${quoted_test}${command})\n")
  string(APPEND commands "set_tests_properties(${quoted_test} PROPERTIES LABELS "
         "${SUITE_GROUP_LABEL} TIMEOUT ${timeout} WORKING_DIRECTORY ${workdir}")
  # ctest starts the costliest tests first. A build tree's first pass has no times of earlier
  # passes to go by, so a test costs its number of cases: the long ones start early and do not
  # end the pass alone. A CPU test's cost puts it before every other.
  if(SUITE_GROUP_PROCESSORS)
    string(APPEND commands " PROCESSORS ${SUITE_GROUP_PROCESSORS} COST ${SUITE_GROUP_COST}")
  else()
    string(APPEND commands " COST ${count}")
  endif()
  string(APPEND commands ")\n")
endmacro()

# Writes SUITE_GROUP_LIST from the program's listing. Each suite line ends in "." (a typed or
# parameterised suite may add "  # TypeParam = ..."); each case line starts with two spaces. Cases
# and suites named DISABLED_ (also after a prefix or before a parameter's name) are left out, as
# gtest itself leaves them out of a filtered run.
function(_suite_group_write_list)
  execute_process(
    COMMAND ${SUITE_GROUP_LAUNCHER} "${SUITE_GROUP_PROGRAM}" --gtest_list_tests --gtest_filter=*
    WORKING_DIRECTORY "${SUITE_GROUP_WORKDIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 60)
  set(commands "")
  if(NOT status EQUAL 0)
    # The failure is a test of its own that always fails and says what the listing said; run again,
    # the listing might pass on a quieter machine and hide that the program's suites never ran.
    _suite_group_word("${SUITE_GROUP_NAME}_listing" test)
    string(SUBSTRING "${errors}" 0 2000 errors)
    string(REPLACE "]==]" "] ==]" errors "${errors}")
    _suite_group_word("${SUITE_GROUP_CMAKE}" cmake)
    _suite_group_word("${SUITE_GROUP_NAME}: its test listing failed (${status}): ${errors}" said)
    string(APPEND commands "add_test(${test} ${cmake} -E echo ${said})\n")
    string(APPEND commands "set_tests_properties(${test} PROPERTIES LABELS ${SUITE_GROUP_LABEL} "
           "FAIL_REGULAR_EXPRESSION [==[test listing failed]==])\n")
    # Kept apart from the list, so that the next pass lists the program again: a listing that ran
    # out of time on a busy machine is not a program without tests.
    file(REMOVE "${SUITE_GROUP_LIST}")
    file(WRITE "${SUITE_GROUP_LIST}.failed" "${commands}")
    set(suite_group_include "${SUITE_GROUP_LIST}.failed" PARENT_SCOPE)
    return()
  endif()
  # Only the names matter: the comments gtest prints after them ("  # GetParam() = ...", a
  # parameter's or type's text) go. The characters a CMake list gives a meaning of its own
  # ([ ] \ ;) would join lines and lose the suites after them: they become "?", which no plain
  # name holds.
  string(REGEX REPLACE "  # [^\n]*" "" listing "${listing}")
  string(REGEX REPLACE "[][\\;]" "?" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  (.+)$")
      set(case "${CMAKE_MATCH_1}")
      # A suite's name may be a word that if() takes for false (Off, No, Ignore): compare it.
      if(NOT suite STREQUAL "" AND NOT case MATCHES "(^|/)DISABLED_")
        list(APPEND "cases_${suite_index}" "${case}")
      endif()
    elseif(line MATCHES "^([^ ].*)\\.$")
      # A typed suite's name may hold spaces and signs ("Named/unsigned int").
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "(^|/)DISABLED_")
        set(suite "")
      else()
        list(LENGTH suites suite_index)
        list(APPEND suites "${suite}")
        set("cases_${suite_index}" "")
      endif()
    endif()
  endforeach()
  _suite_group_word("${SUITE_GROUP_WORKDIR}" workdir)
  # Parts of at most 64 cases: a part's filter names each of its cases, and the whole filter is one
  # argument of the test's command.
  set(most "${SUITE_GROUP_MOST_CASES}")
  if(NOT most MATCHES "^[1-9][0-9]*$")
    set(most 0)
  elseif(most GREATER 64)
    set(most 64)
  endif()
  # A gtest filter has no escapes: a suite whose name holds any sign but letters, digits, "_" and
  # "/" (a space, or : - * ? . that a filter reads as its own) cannot be named in one. The cases of
  # such suites run in one test of their own, which runs every case no other test names.
  set(plain "")
  set(others 0)
  set(index 0)
  foreach(suite IN LISTS suites)
    set(cases ${cases_${index}})
    math(EXPR index "${index} + 1")
    list(LENGTH cases count)
    if(count EQUAL 0)
      continue()
    endif()
    set(named ON)
    foreach(name IN LISTS suite cases)
      if(NOT name MATCHES "^[A-Za-z0-9_/]+$")
        set(named OFF)
      endif()
    endforeach()
    if(NOT named)
      math(EXPR others "${others} + ${count}")
      continue()
    endif()
    list(APPEND plain "${suite}.*")
    if(most EQUAL 0 OR count LESS_EQUAL most)
      _suite_group_add("${suite}" "${suite}.*" ${count})
      continue()
    endif()
    # Parts of nearly equal size, each naming its cases.
    math(EXPR parts "(${count} + ${most} - 1) / ${most}")
    set(part 0)
    set(first 0)
    while(part LESS parts)
      math(EXPR end "(${count} * (${part} + 1)) / ${parts}")
      math(EXPR part "${part} + 1")
      set(filter "")
      while(first LESS end)
        list(GET cases ${first} case)
        list(APPEND filter "${suite}.${case}")
        math(EXPR first "${first} + 1")
      endwhile()
      list(LENGTH filter size)
      list(JOIN filter ":" filter)
      _suite_group_add("${suite} (${part} of ${parts})" "${filter}" ${size})
    endwhile()
  endforeach()
  if(others GREATER 0)
    set(filter "*")
    if(plain)
      list(JOIN plain ":" plain)
      set(filter "*-${plain}")
    endif()
    _suite_group_add("${SUITE_GROUP_NAME} (other suites)" "${filter}" ${others})
  endif()
  file(WRITE "${SUITE_GROUP_LIST}" "${commands}")
  file(REMOVE "${SUITE_GROUP_LIST}.failed")
  set(suite_group_include "${SUITE_GROUP_LIST}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${SUITE_GROUP_PROGRAM}")
  # Not built in this tree: one test that fails and says so, so that a program the build did not
  # make never leaves the pass without a word. The sanitizer tree builds the unit tests only; its
  # pass runs the label unit, which leaves out the integration programs' tests of this kind.
  add_test("${SUITE_GROUP_NAME}_NOT_BUILT" "${SUITE_GROUP_PROGRAM}")
  set_tests_properties("${SUITE_GROUP_NAME}_NOT_BUILT" PROPERTIES LABELS "${SUITE_GROUP_LABEL}")
  return()
endif()
set(suite_group_include "${SUITE_GROUP_LIST}")
# Listed again also when the build's settings for the program (the including file) or this script
# changed since.
if(NOT EXISTS "${SUITE_GROUP_LIST}" OR "${SUITE_GROUP_PROGRAM}" IS_NEWER_THAN "${SUITE_GROUP_LIST}"
   OR "${CMAKE_PARENT_LIST_FILE}" IS_NEWER_THAN "${SUITE_GROUP_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${SUITE_GROUP_LIST}")
  _suite_group_write_list()
endif()
include("${suite_group_include}")
