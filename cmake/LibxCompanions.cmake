# The libraries that libx itself loads, found by CMake's own
# file(GET_RUNTIME_DEPENDENCIES): its companions, which go beside the
# program with it.  The system's libraries stay where they are: on Linux
# those in the system's library folders, glibc among them; on Windows the
# DLLs that Windows has, whose import libraries come with mingw-w64.

# Runs RuntimeDependencies.cmake over the LIBRARIES given, looking in the
# DIRECTORIES given too, and sets `resolved`, `unresolved` and
# `conflicting` in the caller.
function(runtime_dependencies)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "LIBRARIES;DIRECTORIES")
    set(result "${PROJECT_BINARY_DIR}/CMakeFiles/libx-dependencies.cmake")
    if(WIN32)
        set(platform "-DOBJDUMP=${CMAKE_OBJDUMP}")
        set(exclude "")
    else()
        set(platform "")
        set(exclude "^/(usr/(local/)?)?lib(32|64|x32)?/([^/]*-linux-[^/]*/)?[^/]+$")
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} "-DLIBRARIES=${arg_LIBRARIES}"
            "-DDIRECTORIES=${arg_DIRECTORIES}" "-DEXCLUDE=${exclude}" ${platform}
            "-DRESULT=${result}" -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RuntimeDependencies.cmake"
        RESULT_VARIABLE failed ERROR_VARIABLE errors)
    if(failed)
        string(STRIP "${errors}" errors)
        reject_libx("what it loads cannot be read:\n${errors}")
    endif()
    include("${result}")
    set(resolved "${resolved}" PARENT_SCOPE)
    set(unresolved "${unresolved}" PARENT_SCOPE)
    set(conflicting "${conflicting}" PARENT_SCOPE)
endfunction()

# Sets `variable` to the names of the libraries that `file` asks the
# loader for, in lower case for DLLs, whose names Windows matches so.
function(needed_names file variable)
    if(WIN32)
        run_tool(listing ${CMAKE_OBJDUMP} -p "${file}")
        string(REGEX MATCHALL "\tDLL Name: [^\n]+" names "${listing}")
        string(REPLACE "\tDLL Name: " "" names "${names}")
        string(TOLOWER "${names}" names)
    else()
        run_tool(listing ${CMAKE_READELF} --dynamic "${file}")
        string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" names "${listing}")
        string(REGEX REPLACE "[^;]*\\[([^];]+)\\]" "\\1" names "${names}")
    endif()
    set(${variable} "${names}" PARENT_SCOPE)
endfunction()

# Sets `variable` to the first of `files` that asks for `name`.
function(needer_of name files variable)
    string(TOLOWER "${name}" lower)
    foreach(file IN LISTS files)
        needed_names("${file}" needed)
        if(name IN_LIST needed OR lower IN_LIST needed)
            set(${variable} "${file}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    list(GET files 0 first)
    set(${variable} "${first}" PARENT_SCOPE)
endfunction()

# Stops, naming each library of `unresolved` and the one of `files` that
# needs it, where the loader would not find it.
function(reject_unresolved unresolved files)
    set(problems "")
    foreach(name IN LISTS unresolved)
        needer_of("${name}" "${files}" needer)
        get_filename_component(needer_name "${needer}" NAME)
        get_filename_component(folder "${needer}" DIRECTORY)
        if(WIN32)
            list(APPEND problems "${name}, which ${needer_name} needs, is not beside it, "
                "and Windows has no such DLL of its own")
            continue()
        endif()
        elf_dynamic_entry("${needer}" "RUNPATH|RPATH" runpath)
        if(EXISTS "${folder}/${name}")
            if(runpath)
                set(where "its RUNPATH is ${runpath}")
            else()
                set(where "it has no RUNPATH")
            endif()
            list(APPEND problems "${name}, which ${needer_name} needs, lies beside it, but the "
                "loader does not look there: ${where}. Give ${needer_name} the RUNPATH "
                "$ORIGIN (patchelf --set-rpath '$ORIGIN' ${needer_name})")
        elseif(runpath)
            list(APPEND problems "${name}, which ${needer_name} needs, is found neither on its "
                "RUNPATH (${runpath}) nor in the system's library folders")
        else()
            list(APPEND problems "${name}, which ${needer_name} needs, is not in the system's "
                "library folders, and ${needer_name} has no RUNPATH to find it elsewhere")
        endif()
    endforeach()
    list(JOIN problems "; " problems)
    reject_libx("${problems}")
endfunction()

# Sets `variable` to the companions of the ELF `file`: what it loads,
# recursively, from beside it or through its RUNPATH.
function(find_elf_companions file variable)
    runtime_dependencies(LIBRARIES "${file}")
    if(unresolved)
        reject_unresolved("${unresolved}" "${file};${resolved}")
    endif()
    if(conflicting)
        reject_libx("two different libraries of the name ${conflicting} would be loaded")
    endif()
    set(${variable} "${resolved}" PARENT_SCOPE)
endfunction()

# Stops unless the copy `copy`, beside the program, finds each of the
# copied `companions` there as the loader does, through its RUNPATH.
function(require_companions_beside copy companions originals)
    if(NOT companions)
        return()
    endif()
    runtime_dependencies(LIBRARIES "${copy}")
    foreach(companion original IN ZIP_LISTS companions originals)
        if(companion IN_LIST resolved)
            continue()
        endif()
        get_filename_component(name "${companion}" NAME)
        needer_of("${name}" "${copy};${companions}" needer)
        get_filename_component(needer_name "${needer}" NAME)
        elf_dynamic_entry("${needer}" "RUNPATH|RPATH" runpath)
        reject_libx("${name}, which ${needer_name} needs, is found at ${original} through the "
            "RUNPATH ${runpath} of ${needer_name}, which would not find its copy beside the "
            "program. Give ${needer_name} the RUNPATH $ORIGIN "
            "(patchelf --set-rpath '$ORIGIN' ${needer_name})")
    endforeach()
endfunction()

# The names of the DLLs that Windows has: those that mingw-w64 has import
# libraries for, and the API sets (api-ms-win-*, ext-ms-*).
if(WIN32)
    find_library(kernel32 kernel32 NO_CACHE)
    get_filename_component(import_folder "${kernel32}" DIRECTORY)
    file(GLOB LIBX_WINDOWS_DLLS RELATIVE "${import_folder}" "${import_folder}/lib*.a")
    list(FILTER LIBX_WINDOWS_DLLS EXCLUDE REGEX "\\.dll\\.a$")
    string(TOLOWER "${LIBX_WINDOWS_DLLS}" LIBX_WINDOWS_DLLS)
    list(TRANSFORM LIBX_WINDOWS_DLLS REPLACE "^lib(.*)\\.a$" "\\1.dll")
endif()

# Runtimes that come with Visual C++ and are installed apart from Windows.
set(LIBX_REDISTRIBUTABLE
    "^((vcruntime|msvcp|msvcr|concrt|vcomp|vccorlib|vcamp|mfc|mfcm)[0-9][^/]*|ucrtbased)\\.dll$")

# Sets `variable` to the companions of the DLL `file`: the DLLs beside it
# that it loads, recursively, found in any letter case, as Windows finds
# them.  Warns of each redistributable runtime that is not beside it.
function(find_dll_companions file variable)
    get_filename_component(folder "${file}" DIRECTORY)
    set(companions "")
    set(runtimes "")
    set(missing "")
    set(scan "${file}")
    set(scanned "")
    while(scan)
        runtime_dependencies(LIBRARIES ${scan} DIRECTORIES "${folder}")
        list(APPEND scanned ${scan})
        set(scan "")
        # CMake looks for each name in lower case only; a file beside it
        # that differs only in case is found here.
        foreach(name IN LISTS unresolved)
            if(name IN_LIST LIBX_WINDOWS_DLLS OR name MATCHES "^(api|ext)-ms-")
                continue()
            elseif(name MATCHES "${LIBX_REDISTRIBUTABLE}")
                list(APPEND runtimes ${name})
                continue()
            endif()
            find_in_any_case("${folder}" "${name}" found)
            if(found)
                list(APPEND resolved "${found}")
            else()
                list(APPEND missing ${name})
            endif()
        endforeach()
        foreach(companion IN LISTS resolved)
            get_filename_component(name "${companion}" NAME)
            string(TOLOWER "${name}" name)
            if(name IN_LIST LIBX_WINDOWS_DLLS OR companion IN_LIST companions)
                continue()
            endif()
            list(APPEND companions "${companion}")
            if(NOT companion IN_LIST scanned)
                list(APPEND scan "${companion}")
            endif()
        endforeach()
    endwhile()
    if(missing)
        list(REMOVE_DUPLICATES missing)
        reject_unresolved("${missing}" "${file};${companions}")
    endif()
    list(REMOVE_DUPLICATES runtimes)
    foreach(runtime IN LISTS runtimes)
        needer_of("${runtime}" "${file};${companions}" needer)
        get_filename_component(needer_name "${needer}" NAME)
        message(WARNING "${needer_name} needs ${runtime}, part of the Visual C++ runtime, "
            "which is not beside it. The Windows that runs libx-menu must have that runtime "
            "installed; Wine brings its own.")
    endforeach()
    set(${variable} "${companions}" PARENT_SCOPE)
endfunction()
