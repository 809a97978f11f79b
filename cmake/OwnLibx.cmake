# Your own libx, named by LIBX_LIBRARY (or by LIBX_LIBRARY in the
# environment), as the imported target `libx`.  The file is checked with the
# toolchain's own readelf, nm and objdump, so that a wrong one stops here
# with a plain message rather than later with the linker's or loader's.  It
# is then copied beside the program under the name that the program asks the
# loader for, and the build and the program need the original no more.
if(NOT LIBX_LIBRARY AND DEFINED ENV{LIBX_LIBRARY})
    set(LIBX_LIBRARY "$ENV{LIBX_LIBRARY}" CACHE FILEPATH "Your own libx" FORCE)
endif()
if(NOT LIBX_LIBRARY)
    message(FATAL_ERROR "LIBX_LIBRARY: name your libx with -DLIBX_LIBRARY=/path/to/libx "
        "or in the environment")
endif()

function(reject_libx)
    string(CONCAT problem ${ARGN})
    message(FATAL_ERROR "LIBX_LIBRARY: ${LIBX_LIBRARY}: ${problem}")
endfunction()

# Fails unless `listing` names both entry points, each as `pattern` shows
# with NAME standing for the name; `whose` says whose listing it is.
function(require_entry_points listing pattern whose)
    set(missing "")
    foreach(name AOpen ASave)
        string(REPLACE NAME ${name} name_pattern "${pattern}")
        if(NOT listing MATCHES "${name_pattern}")
            list(APPEND missing ${name})
        endif()
    endforeach()
    if(missing)
        list(JOIN missing " and " missing)
        reject_libx("${whose}lacks ${missing}, which libx-menu calls")
    endif()
endfunction()

function(run_tool output_variable)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed
        OUTPUT_VARIABLE output ERROR_QUIET)
    if(failed)
        set(output "")
    endif()
    set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

# Checks that `dll` is a 64-bit DLL that exports both entry points, and sets
# `name_variable` to the name in its export table; `whose` says whose DLL it
# is in a message.
function(check_dll dll whose name_variable)
    run_tool(header ${CMAKE_OBJDUMP} -f ${dll})
    if(NOT header MATCHES "file format pei-x86-64")
        string(REGEX MATCH "file format ([^\n]*)" matched "${header}")
        reject_libx("${whose}a DLL for ${CMAKE_MATCH_1}, not for 64-bit x86-64 (pei-x86-64), "
            "as libx-menu is")
    endif()
    run_tool(exports ${CMAKE_OBJDUMP} -p ${dll})
    require_entry_points("${exports}" "\\] NAME\n" "${whose}")
    string(REGEX MATCH "\nName[ \t]+[0-9a-fA-F]+ ([^\n]+)\n" matched "${exports}")
    set(${name_variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${LIBX_LIBRARY}")
    reject_libx("no such file")
endif()
if(IS_DIRECTORY "${LIBX_LIBRARY}")
    reject_libx("a folder, not a library")
endif()
file(REAL_PATH "${LIBX_LIBRARY}" given)
file(MAKE_DIRECTORY "${LIBX_MENU_BIN_DIR}")

add_library(libx SHARED IMPORTED)
set_target_properties(libx PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/include")

if(NOT WIN32)
    run_tool(elf ${CMAKE_READELF} --file-header --dynamic "${given}")
    if(NOT elf)
        run_tool(header ${CMAKE_OBJDUMP} -f "${given}")
        if(header MATCHES "file format pei?-")
            reject_libx("a Windows library, not a Linux shared library; "
                "build it with the windows-own preset, or name a libx.so here")
        endif()
        reject_libx("not a shared library")
    endif()
    if(NOT elf MATCHES "Type: +DYN")
        reject_libx("an ELF file, but not a shared library")
    endif()
    run_tool(symbols ${CMAKE_NM} --dynamic --defined-only "${given}")
    require_entry_points("${symbols}" " [TWi] NAME(@|\n)" "")

    # The program asks the loader for the library's SONAME, or for libx.so
    # when it has none; a file of just that name goes beside the program.
    if(elf MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]+)\\]")
        set(libx_name "${CMAKE_MATCH_1}")
        set_target_properties(libx PROPERTIES IMPORTED_SONAME "${libx_name}")
    else()
        set(libx_name libx.so)
        # Linked by -lx, so that the program asks for libx.so, not this path.
        set_target_properties(libx PROPERTIES IMPORTED_NO_SONAME ON)
    endif()
    set(LIBX_MENU_LIBX_FILE "${LIBX_MENU_BIN_DIR}/${libx_name}")
    file(COPY_FILE "${given}" "${LIBX_MENU_LIBX_FILE}" ONLY_IF_DIFFERENT)
    set_target_properties(libx PROPERTIES IMPORTED_LOCATION "${LIBX_MENU_LIBX_FILE}")
    return()
endif()

run_tool(header ${CMAKE_OBJDUMP} -f "${given}")
if(header MATCHES "file format elf")
    reject_libx("an ELF library, for Linux, not a Windows one; "
        "name libx.dll or its import library here")
endif()
if(NOT header MATCHES "file format pei?-")
    reject_libx("not a shared library or import library")
endif()

if(NOT header MATCHES "In archive")
    # A DLL: the program is linked against it directly.
    check_dll("${given}" "" libx_name)
    set(LIBX_MENU_LIBX_FILE "${LIBX_MENU_BIN_DIR}/${libx_name}")
    file(COPY_FILE "${given}" "${LIBX_MENU_LIBX_FILE}" ONLY_IF_DIFFERENT)
    set_target_properties(libx PROPERTIES
        IMPORTED_LOCATION "${LIBX_MENU_LIBX_FILE}"
        IMPORTED_IMPLIB "${LIBX_MENU_LIBX_FILE}")
    return()
endif()

# An import library, GNU's (libx.dll.a) or MSVC's (libx.lib).
if(NOT header MATCHES "file format pei?-x86-64")
    string(REGEX MATCH "file format (pei?-[^\n]*)" matched "${header}")
    reject_libx("an import library for ${CMAKE_MATCH_1}, not for 64-bit x86-64")
endif()
run_tool(symbols ${CMAKE_NM} "${given}")
require_entry_points("${symbols}" " I __imp_NAME\n" "")
run_tool(libx_name ${CMAKE_DLLTOOL} --identify "${given}")
string(STRIP "${libx_name}" libx_name)
if(NOT libx_name)
    reject_libx("an import library that names no DLL")
endif()
get_filename_component(implib_name "${given}" NAME)
set(implib "${PROJECT_BINARY_DIR}/libx-import/${implib_name}")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/libx-import")
file(COPY_FILE "${given}" "${implib}" ONLY_IF_DIFFERENT)
set(LIBX_MENU_LIBX_FILE "${LIBX_MENU_BIN_DIR}/${libx_name}")
set_target_properties(libx PROPERTIES
    IMPORTED_LOCATION "${LIBX_MENU_LIBX_FILE}"
    IMPORTED_IMPLIB "${implib}")

# Its DLL is taken from beside it, found in any letter case, as Windows
# finds it.
get_filename_component(folder "${LIBX_LIBRARY}" DIRECTORY)
file(GLOB neighbours LIST_DIRECTORIES false "${folder}/*")
string(TOLOWER "${libx_name}" wanted)
set(dll "")
foreach(neighbour IN LISTS neighbours)
    get_filename_component(name "${neighbour}" NAME)
    string(TOLOWER "${name}" name)
    if(name STREQUAL wanted)
        set(dll "${neighbour}")
    endif()
endforeach()
if(dll)
    check_dll("${dll}" "its DLL ${dll}: " exported_name)
    file(COPY_FILE "${dll}" "${LIBX_MENU_LIBX_FILE}" ONLY_IF_DIFFERENT)
else()
    message(WARNING "${libx_name} is not beside ${LIBX_LIBRARY}. "
        "Put it into ${LIBX_MENU_BIN_DIR}/, beside libx-menu.exe, before you run the program.")
endif()
