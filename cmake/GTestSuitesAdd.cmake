# Run by ctest as it starts (see GTestSuites.cmake): lists the program's suites and adds a test
# for each. A program that cannot list its tests runs whole as one test, failing where it is seen.
set(listing_command "${QUIVANE_GTEST_EXECUTABLE}" --gtest_list_tests)
if(QUIVANE_GTEST_ENVIRONMENT)
    set(listing_command "${QUIVANE_GTEST_CMAKE}" -E env ${QUIVANE_GTEST_ENVIRONMENT} ${listing_command})
endif()
execute_process(COMMAND ${listing_command}
    WORKING_DIRECTORY "${QUIVANE_GTEST_WORKING_DIRECTORY}"
    RESULT_VARIABLE listing_result
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors)

set(suites "")
if(listing_result EQUAL 0)
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
        # Suites start the line and end with a dot ("Suite." or "Prefix/Suite.  # TypeParam…");
        # their cases are indented.
        if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
            list(APPEND suites "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endif()

if(NOT suites)
    # The whole program in one test: it fails the way the listing did, where everyone sees it.
    add_test("${QUIVANE_GTEST_PREFIX}" "${QUIVANE_GTEST_EXECUTABLE}")
    set_tests_properties("${QUIVANE_GTEST_PREFIX}" PROPERTIES
        WORKING_DIRECTORY "${QUIVANE_GTEST_WORKING_DIRECTORY}"
        ENVIRONMENT "${QUIVANE_GTEST_ENVIRONMENT}")
    return()
endif()

foreach(suite IN LISTS suites)
    set(name "${QUIVANE_GTEST_PREFIX}.${suite}")
    add_test("${name}" "${QUIVANE_GTEST_EXECUTABLE}" "--gtest_filter=${suite}.*")
    set_tests_properties("${name}" PROPERTIES
        WORKING_DIRECTORY "${QUIVANE_GTEST_WORKING_DIRECTORY}"
        TIMEOUT "${QUIVANE_GTEST_TIMEOUT}"
        ENVIRONMENT "${QUIVANE_GTEST_ENVIRONMENT}"
        LABELS "${QUIVANE_GTEST_PREFIX}")
endforeach()
