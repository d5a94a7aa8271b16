# cmake -DSOURCE_DIR=<tree> -DMANIFEST=<file> [-DPROBE_FILE=<file> -DPROBE_AS=<path>] -P check_includes.cmake
#
# Every quoted include of a source under a layer folder must name a header of
# that layer or of a layer it links. The manifest holds one line per layer,
# "<folder>=<allowed folder>,<allowed folder>...". A file belongs to the layer
# with the longest folder that holds it; an include names a header of the
# layer with the longest folder that holds the included path, and an include
# outside every layer folder (a header beside the file, a generated one) is
# not checked. PROBE_FILE is checked as if it stood at PROBE_AS.
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${MANIFEST}" _lines)
set(_folders "")
foreach(_line IN LISTS _lines)
    string(FIND "${_line}" "=" _eq)
    string(SUBSTRING "${_line}" 0 ${_eq} _folder)
    math(EXPR _from "${_eq} + 1")
    string(SUBSTRING "${_line}" ${_from} -1 _allowed)
    string(REPLACE "," ";" _allowed "${_allowed}")
    string(REPLACE "/" "_" _key "${_folder}")
    set(_allowed_${_key} "${_allowed}")
    list(APPEND _folders "${_folder}")
endforeach()

# The layer folder holding `path` (longest match), or "" for none.
function(layer_of path out)
    set(_best "")
    string(LENGTH "" _best_length)
    foreach(_folder IN LISTS _folders)
        string(LENGTH "${_folder}" _length)
        string(FIND "${path}" "${_folder}/" _at)
        if(_at EQUAL 0 AND _length GREATER _best_length)
            set(_best "${_folder}")
            set(_best_length ${_length})
        endif()
    endforeach()
    set(${out} "${_best}" PARENT_SCOPE)
endfunction()

set(_files "")
foreach(_folder IN LISTS _folders)
    file(GLOB_RECURSE _found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${_folder}/*.h"
         "${SOURCE_DIR}/${_folder}/*.cpp" "${SOURCE_DIR}/${_folder}/*.c")
    list(APPEND _files ${_found})
endforeach()
list(REMOVE_DUPLICATES _files)

set(_faults "")
macro(check_file path as)
    layer_of("${as}" _own)
    if(_own)
        string(REPLACE "/" "_" _key "${_own}")
        file(STRINGS "${path}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(_include IN LISTS _includes)
            string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" _header "${_include}")
            layer_of("${_header}" _theirs)
            if(_theirs AND NOT _theirs IN_LIST _allowed_${_key})
                string(APPEND _faults "  ${as} (layer ${_own}) includes \"${_header}\" (layer ${_theirs})\n")
            endif()
        endforeach()
    endif()
endmacro()

foreach(_file IN LISTS _files)
    check_file("${SOURCE_DIR}/${_file}" "${_file}")
endforeach()
if(PROBE_FILE)
    check_file("${PROBE_FILE}" "${PROBE_AS}")
endif()

if(_faults)
    message(FATAL_ERROR "Includes that run up a layer:\n${_faults}")
endif()
list(LENGTH _files _count)
message(STATUS "${_count} files include only their own and lower layers")
