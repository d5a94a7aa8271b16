# vireon_layer(<target> <dir> [EXCLUDE <subdir>...] [LINK <targets>...])
# One static library per layer folder; sources are picked up by glob so that
# adding a file needs no edit here. Sub-folders that are layers of their own
# are excluded.
function(vireon_layer target dir)
    cmake_parse_arguments(ARG "" "" "EXCLUDE;LINK" ${ARGN})
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    foreach(_ex IN LISTS ARG_EXCLUDE)
        list(FILTER _srcs EXCLUDE REGEX "^${dir}/${_ex}/")
    endforeach()
    add_library(${target} STATIC ${_srcs})
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${target} PUBLIC ${ARG_LINK} Threads::Threads)
endfunction()

# vireon_test_suite(<target> <dir> [EXCLUDE <subdir>...] LINK <targets>...)
# One GoogleTest executable per test folder, every *_test.cpp in it.
function(vireon_test_suite target dir)
    cmake_parse_arguments(ARG "" "" "EXCLUDE;LINK" ${ARGN})
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*_test.cpp")
    foreach(_ex IN LISTS ARG_EXCLUDE)
        list(FILTER _srcs EXCLUDE REGEX "^${dir}/${_ex}/")
    endforeach()
    if(NOT _srcs)
        return()
    endif()
    add_executable(${target} ${_srcs})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "VIREON_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
endfunction()
