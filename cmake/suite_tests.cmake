# One CTest test per GoogleTest suite: each suite runs in one process of the test program
# (`--gtest_filter=Suite.*`), its tests one after another, each on the state its subsystem set
# resets. Starting one process per test cost more than most tests take (several seconds of a
# two-core run on Linux, far more under wine).
#
# Suites (or single tests, `Suite.Test`) named in ALONE keep one process per test: those that
# install process-wide handlers, end the process or signal every thread of it (crash reports,
# death tests, the thread dump, stop signals). A test named alone is left out of its suite's run.
#
# The suites are listed when CTest runs (as gtest_discover_tests' PRE_TEST mode does): the
# program is asked for its tests once after each build, through the cross-compiling emulator
# where there is one.
#
#   vexlin_add_suite_tests(TARGET [ALONE name...] [PROPERTIES prop value...] [DISCOVERY_TIMEOUT s])

set(_VEXLIN_SUITE_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/suite_tests_list.cmake")

function(vexlin_add_suite_tests target)
  cmake_parse_arguments(arg "" "DISCOVERY_TIMEOUT" "ALONE;PROPERTIES" ${ARGN})
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 120)
  endif()
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(tests_file "${base}_tests.cmake")
  # The list of values is written as one bracket argument each, so that values holding
  # semicolons (ENVIRONMENT_MODIFICATION) survive.
  set(props "")
  foreach(p IN LISTS arg_PROPERTIES)
    string(APPEND props " [==[${p}]==]")
  endforeach()
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${tests_file}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"${_VEXLIN_SUITE_TESTS_SCRIPT}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    # The listing script sets the policies it needs; they stay inside this block.
    "    cmake_policy(PUSH)\n"
    "    include(\"${_VEXLIN_SUITE_TESTS_SCRIPT}\" NO_POLICY_SCOPE)\n"
    "    vexlin_list_suite_tests(\n"
    "      EXECUTABLE [==[$<TARGET_FILE:${target}>]==]\n"
    "      EMULATOR [==[${emulator}]==]\n"
    "      WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      ALONE [==[${arg_ALONE}]==]\n"
    "      LIST_TIMEOUT [==[${arg_DISCOVERY_TIMEOUT}]==]\n"
    "      OUTPUT [==[${tests_file}]==]\n"
    "      PROPERTIES${props})\n"
    "    cmake_policy(POP)\n"
    "  endif()\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
