# What libx itself loads, its companions, which go beside the program with
# it.  The system's libraries stay where they are: on Linux those in the
# toolchain's own library folders, glibc among them; on Windows those that
# Windows has, for which mingw-w64 has import libraries, and the API sets.

# Returns in `found_result` what the ELF `file`, of `kind` LIBRARIES or
# EXECUTABLES, loads but the system's, those in the toolchain's own library
# folders, found as the loader finds it by file(GET_RUNTIME_DEPENDENCIES)
# and in the folders given, and in `missing_result` the names of what it loads
# that are not found.
function(libx_elf_scan file kind found_result missing_result)
    set(scanned "${PROJECT_BINARY_DIR}/CMakeFiles/libx-dependencies.cmake")
    execute_process(COMMAND ${CMAKE_COMMAND} "-DFILE=${file}" -DKIND=${kind}
        "-DOBJDUMP=${CMAKE_OBJDUMP}" "-DRESULT=${scanned}"
        "-DRESOLVED=${found_result}" "-DUNRESOLVED=${missing_result}"
        "-DDIRECTORIES=${ARGN};${CMAKE_C_IMPLICIT_LINK_DIRECTORIES}"
        "-DSYSTEM=${CMAKE_C_IMPLICIT_LINK_DIRECTORIES}"
        -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/LibxScan.cmake"
        RESULT_VARIABLE failed ERROR_VARIABLE errors)
    if(failed)
        libx_reject("${LIBX_LIBRARY}" "what it loads cannot be read:\n${errors}")
    endif()
    include("${scanned}")
endfunction()

# Returns what libx_elf_scan() finds the ELF `file` loads; what is not
# found stops the configure, saying `problem`.
function(libx_elf_dependencies file kind problem result)
    libx_elf_scan("${file}" ${kind} found missing ${ARGN})
    if(missing)
        list(JOIN missing ", " missing)
        libx_reject("${LIBX_LIBRARY}" "${problem}: ${missing}")
    endif()
    set(${result} "${found}" PARENT_SCOPE)
endfunction()

# Returns the file named `name` in any letter case, as Windows finds it, in
# the first of the folders given that holds one, or "".
function(libx_find_in_any_case name result)
    foreach(folder IN LISTS ARGN)
        file(GLOB files LIST_DIRECTORIES false "${folder}/*")
        list(TRANSFORM files TOLOWER OUTPUT_VARIABLE lower)
        string(TOLOWER "${folder}/${name}" wanted)
        list(FIND lower "${wanted}" at)
        if(at GREATER_EQUAL 0)
            list(GET files ${at} file)
            cmake_path(NORMAL_PATH file)
            set(${result} "${file}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${result} "" PARENT_SCOPE)
endfunction()

# Returns the companions of the DLL `file`: the DLLs beside it that it
# loads, and that they load, in any letter case, as Windows finds them.
function(libx_dll_companions file result)
    cmake_path(GET file PARENT_PATH folder)
    set(companions "")
    set(scan "${file}")
    while(scan)
        list(POP_FRONT scan needer)
        cmake_path(GET needer FILENAME needer)
        libx_tool(listing ${CMAKE_OBJDUMP} -p "${folder}/${needer}")
        string(REGEX MATCHALL "DLL Name: [^\n]+" names "${listing}")
        list(TRANSFORM names REPLACE "^DLL Name: " "")
        foreach(name IN LISTS names)
            libx_find_in_any_case("${name}" found "${folder}")
            string(TOLOWER "${name}" stem)
            string(REGEX REPLACE "\\.dll$" "" stem "${stem}")
            unset(windows_has)
            find_library(windows_has ${stem} NO_CACHE)
            if(found AND NOT found IN_LIST companions)
                list(APPEND companions "${found}")
                list(APPEND scan "${found}")
            elseif(found OR windows_has OR name MATCHES "^(api|ext)-ms-")
                continue()
            elseif(name MATCHES "^(vcruntime|msvcp|concrt|vcomp)[0-9]")
                message(WARNING "${needer} needs ${name}, part of the Visual C++ runtime, which \
is not beside it. The Windows that runs libx-menu must have that runtime installed; Wine brings \
its own.")
            else()
                libx_reject("${LIBX_LIBRARY}" "${name}, which ${needer} needs, is not beside it, \
and Windows has no such DLL of its own")
            endif()
        endforeach()
    endwhile()
    set(${result} "${companions}" PARENT_SCOPE)
endfunction()
