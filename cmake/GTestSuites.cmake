# One ctest test per suite of a gtest program, found when ctest starts. A test per case costs a
# process start and the suite's key derivations for each case, which the two cores spent longer
# on than on the cases themselves; a suite per process keeps that cost once per suite while ctest
# still runs suites side by side and names the failing one.
#
#   quivane_add_gtest_suites(<target> [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value>...])
set(QUIVANE_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GTestSuitesAdd.cmake)

function(quivane_add_gtest_suites target)
    cmake_parse_arguments(arg "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    # A change keeps a link to what it wrote in the user's state folder: the tests' go in the
    # build tree, not in the home of whoever runs them.
    list(APPEND arg_ENVIRONMENT "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"set(QUIVANE_GTEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(QUIVANE_GTEST_PREFIX [==[${target}]==])
set(QUIVANE_GTEST_TIMEOUT [==[${arg_TIMEOUT}]==])
set(QUIVANE_GTEST_ENVIRONMENT [==[${arg_ENVIRONMENT}]==])
set(QUIVANE_GTEST_CMAKE [==[${CMAKE_COMMAND}]==])
set(QUIVANE_GTEST_WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${QUIVANE_GTEST_SUITES_SCRIPT}]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
