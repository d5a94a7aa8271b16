# The seven-digit source revision, fixed at configure time.
set(VIREON_GIT_HASH "0000000")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(
        COMMAND "${GIT_EXECUTABLE}" rev-parse --short=7 HEAD
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
        OUTPUT_VARIABLE _vireon_rev
        ERROR_QUIET
        RESULT_VARIABLE _vireon_rev_result
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(_vireon_rev_result EQUAL 0 AND _vireon_rev MATCHES "^[0-9a-f]+$")
        string(SUBSTRING "${_vireon_rev}" 0 7 VIREON_GIT_HASH)
    endif()
endif()
configure_file("${CMAKE_SOURCE_DIR}/cmake/git_revision.h.in"
               "${CMAKE_BINARY_DIR}/generated/vireon_git_revision.h" @ONLY)
