# vireon_layer(<target> <dir> [NO_UNITY] [EXCLUDE <subdir>...] [LINK <targets>...])
# One static library per layer folder; sources are picked up by glob so that
# adding a file needs no edit here. Sub-folders that are layers of their own
# are excluded. With VIREON_UNITY the sources compile in batches of sixteen,
# unless NO_UNITY says the folder's files share file-local names.
#
# A layer compiles against a view of the source tree, not the tree itself:
# the view holds its own folder and the folders of the layers it links,
# directly or through them, and nothing else. Including a header of a higher
# layer (or of a sub-folder layer such as engine/effects from engine) then
# fails to compile. New layers get their view from their LINK list.
function(vireon_layer target dir)
    cmake_parse_arguments(ARG "NO_UNITY" "" "EXCLUDE;LINK" ${ARGN})
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    foreach(_ex IN LISTS ARG_EXCLUDE)
        list(FILTER _srcs EXCLUDE REGEX "^${dir}/${_ex}/")
    endforeach()
    add_library(${target} STATIC ${_srcs})
    if(NOT ARG_NO_UNITY)
        vireon_unity(${target})
    endif()

    file(RELATIVE_PATH _folder "${CMAKE_SOURCE_DIR}" "${dir}")
    set(_hidden "")
    foreach(_ex IN LISTS ARG_EXCLUDE)
        list(APPEND _hidden "${_folder}/${_ex}")
    endforeach()
    set_target_properties(${target} PROPERTIES VIREON_LAYER_FOLDER "${_folder}"
                                               VIREON_LAYER_HIDDEN "${_hidden}"
                                               VIREON_LAYER_LINKS "${ARG_LINK}")
    set_property(GLOBAL APPEND PROPERTY VIREON_LAYERS ${target})
    _vireon_layer_view(${target} _view)
    target_include_directories(${target} PUBLIC "${_view}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${target} PUBLIC ${ARG_LINK} Threads::Threads)
endfunction()

# The folders a layer may include from: its own and those of every layer it
# links, directly or through them.
function(_vireon_layer_folders target out)
    get_target_property(_folders ${target} VIREON_LAYER_FOLDER)
    get_target_property(_links ${target} VIREON_LAYER_LINKS)
    foreach(_link IN LISTS _links)
        if(TARGET ${_link})
            get_target_property(_linked ${_link} VIREON_LAYER_FOLDER)
            if(_linked)
                _vireon_layer_folders(${_link} _more)
                list(APPEND _folders ${_more})
            endif()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES _folders)
    set(${out} "${_folders}" PARENT_SCOPE)
endfunction()

# Builds <build>/layer_views/<target>: for each allowed folder a directory of
# symbolic links to its entries, leaving out sub-folders that are other
# layers. Entries added later re-run the configuration (CONFIGURE_DEPENDS).
function(_vireon_layer_view target out)
    _vireon_layer_folders(${target} _allowed)
    get_property(_layers GLOBAL PROPERTY VIREON_LAYERS)
    set(_hidden "")
    foreach(_folder IN LISTS _allowed)
        foreach(_layer IN LISTS _layers)
            get_target_property(_f ${_layer} VIREON_LAYER_FOLDER)
            if(_f STREQUAL _folder)
                get_target_property(_h ${_layer} VIREON_LAYER_HIDDEN)
                list(APPEND _hidden ${_h})
            endif()
        endforeach()
    endforeach()
    set(_view "${CMAKE_BINARY_DIR}/layer_views/${target}")
    file(REMOVE_RECURSE "${_view}")
    foreach(_folder IN LISTS _allowed)
        file(MAKE_DIRECTORY "${_view}/${_folder}")
        file(GLOB _entries LIST_DIRECTORIES true CONFIGURE_DEPENDS
             RELATIVE "${CMAKE_SOURCE_DIR}/${_folder}" "${CMAKE_SOURCE_DIR}/${_folder}/*")
        foreach(_entry IN LISTS _entries)
            set(_path "${_folder}/${_entry}")
            if(NOT _path IN_LIST _allowed AND NOT _path IN_LIST _hidden)
                file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${_path}" "${_view}/${_path}" SYMBOLIC)
            endif()
        endforeach()
    endforeach()
    set(${out} "${_view}" PARENT_SCOPE)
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
    vireon_precompile(${target} JSON GTEST SHARE tests)
    vireon_unity(${target})
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "VIREON_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
endfunction()

# vireon_unity(<target> [BATCH <n>])
# With VIREON_UNITY (on in the sanitizer builds) the target's sources compile
# <n> at a time (default 16, or the folder's VIREON_UNITY_BATCH) as one file,
# so that the headers they share are read and their templates instantiated
# and compiled once per batch (sixteen take about a third less processor time
# than two batches of eight). File-local names must then be distinct across
# the target's sources; a file that cannot share a batch sets
# SKIP_UNITY_BUILD_INCLUSION.
function(vireon_unity target)
    cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
    if(NOT VIREON_UNITY OR NOT TARGET ${target})
        return()
    endif()
    if(NOT ARG_BATCH AND VIREON_UNITY_BATCH)
        set(ARG_BATCH ${VIREON_UNITY_BATCH})
    elseif(NOT ARG_BATCH)
        set(ARG_BATCH 16)
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
endfunction()

# vireon_precompile(<target> [JSON] [GTEST] [QT] [BENCHMARK])
# Precompiles the heavy headers that most of a target's sources include, when
# VIREON_PCH is on (the sanitizer builds that CI runs, where most of the time
# goes on compiling): the standard library, and as asked the JSON library,
# GoogleTest, the Qt Core headers and Google Benchmark. The sources keep including what they
# use. Only headers that most of the target's sources include belong here: a
# header forced on a source that does not need it costs that source time.
# With SHARE <key>, the first target that asks for <key> builds the header and
# the later ones reuse it (their compile options must match: the test programs
# of one directory scope).
function(vireon_precompile target)
    if(NOT VIREON_PCH OR NOT TARGET ${target})
        return()
    endif()
    cmake_parse_arguments(ARG "JSON;GTEST;QT;BENCHMARK" "SHARE" "" ${ARGN})
    # The layers compile with the same options, so those that ask for the JSON
    # library alone share one header instead of building one each.
    get_target_property(_layer_folder ${target} VIREON_LAYER_FOLDER)
    if(NOT ARG_SHARE AND _layer_folder AND ARG_JSON AND NOT ARG_GTEST AND NOT ARG_QT
       AND NOT ARG_BENCHMARK)
        set(ARG_SHARE layers_json)
    endif()
    if(ARG_SHARE)
        get_property(_owner GLOBAL PROPERTY VIREON_PCH_OWNER_${ARG_SHARE})
        if(_owner)
            target_precompile_headers(${target} REUSE_FROM ${_owner})
            return()
        endif()
        set_property(GLOBAL PROPERTY VIREON_PCH_OWNER_${ARG_SHARE} ${target})
    endif()
    set(_headers <algorithm> <cstdint> <filesystem> <functional> <map> <memory> <optional>
                 <string> <string_view> <vector>)
    if(ARG_JSON)
        list(APPEND _headers <nlohmann/json.hpp>)
    endif()
    if(ARG_GTEST)
        list(APPEND _headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    if(ARG_BENCHMARK)
        list(APPEND _headers <benchmark/benchmark.h>)
    endif()
    if(ARG_QT)
        list(APPEND _headers <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QObject>
                             <QString> <QStringList> <QTimer> <QUrl> <QVariantList> <QVariantMap>)
    endif()
    list(TRANSFORM _headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM _headers APPEND ">")
    target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()
