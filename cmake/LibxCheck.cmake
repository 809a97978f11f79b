# The check of a file named as libx.  The linker judges: a probe that
# includes libx.h and calls both entry points is linked against the file as
# libx-menu is.  By hand, only what the linker cannot say plainly is looked
# at, before the link, and after a failed one what says why in plain words.

# The advice for a file for a machine of cmake/machines.txt, by what
# libx_machine says it is for: that machine's -own preset.  And each
# Windows machine's words, by objdump's name of its PE files.
include(${CMAKE_CURRENT_LIST_DIR}/Machines.cmake)
foreach(preset IN LISTS LIBX_MENU_MACHINES)
    set(for "${machine_machine_${preset}}")
    set(kinds "a library")
    if(machine_system_${preset} STREQUAL "Windows")
        set(kinds "a DLL" "an import library" "a static archive")
        set("libx_pe_${machine_header_${preset}}" "${for}")
    endif()
    foreach(kind IN LISTS kinds)
        set("libx_advice_${kind} for ${for}" ": build with the ${preset}-own preset")
    endforeach()
endforeach()

# Stops the configure, or the check of cmake/LibxPreset.cmake, with what
# is wrong with `file`, once no copy of an earlier libx is left beside the
# program to run.  The leading space keeps CMake from wrapping the line, so
# that tools/menu can show it whole.
function(libx_reject file problem)
    if(COMMAND libx_menu_clear_copies)
        libx_menu_clear_copies()
    endif()
    message(FATAL_ERROR " LIBX_LIBRARY: ${file}: ${problem}")
endfunction()

# Returns the output of the command given, without its last line end, or,
# given MAY_FAIL, "" when it fails.  A tool that cannot start, or fails
# without MAY_FAIL, stops the configure, named with the system's words or
# its own.
function(libx_tool result)
    cmake_parse_arguments(PARSE_ARGV 1 tool MAY_FAIL "" "")
    execute_process(COMMAND ${tool_UNPARSED_ARGUMENTS} RESULT_VARIABLE status
        OUTPUT_VARIABLE output ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(JOIN tool_UNPARSED_ARGUMENTS " " command)
    if(NOT status MATCHES "^[0-9]+$")
        message(FATAL_ERROR "libx-menu: ${command}: cannot be started (${status})")
    elseif(status AND NOT tool_MAY_FAIL)
        message(FATAL_ERROR "libx-menu: ${command}: failed with status ${status}\n${errors}")
    elseif(status)
        set(output "")
    endif()
    set(${result} "${output}" PARENT_SCOPE)
endfunction()

# Returns what `file` is for, "a library for 64-bit AArch64" or "a DLL for
# 32-bit x86", as readelf reads an ELF header and objdump a PE one, those
# of an archive's objects too, or "" for another kind of file.  An archive
# of Windows objects is an import library to a Windows build, and to any
# other a static archive.
function(libx_machine file result)
    file(READ "${file}" magic LIMIT 8 HEX)
    set(machine "")
    if(magic MATCHES "^7f454c46")
        libx_tool(header ${CMAKE_READELF} -h "${file}")
        string(REGEX MATCH "Class: +ELF([0-9]+).*Machine: +([^\n]+)" matched "${header}")
        set(machine "a library for ${CMAKE_MATCH_1}-bit ${CMAKE_MATCH_2}")
    elseif(magic MATCHES "^4d5a" OR magic STREQUAL "213c617263683e0a")
        # The build machine's objdump reads both word sizes, where a
        # toolchain's may read only its own.
        find_program(pe_objdump NAMES objdump "${CMAKE_OBJDUMP}" NO_CACHE)
        libx_tool(header MAY_FAIL ${pe_objdump} -f "${file}")
        set(kind "a DLL")
        if(WIN32 AND NOT magic MATCHES "^4d5a")
            set(kind "an import library")
        elseif(NOT magic MATCHES "^4d5a")
            set(kind "a static archive")
        endif()
        # An archive of another system's objects is none of Windows'.
        string(REGEX MATCH "file format pei?-([^\n]+)" format "${header}")
        if(format AND DEFINED "libx_pe_${CMAKE_MATCH_1}")
            set(machine "${kind} for ${libx_pe_${CMAKE_MATCH_1}}")
        elseif(WIN32 OR magic MATCHES "^4d5a")
            set(machine "${kind} for a machine that objdump does not know")
        endif()
    endif()
    string(REPLACE "Advanced Micro Devices X86-64" "x86-64" machine "${machine}")
    string(REPLACE "Intel 80386" "x86" machine "${machine}")
    set(${result} "${machine}" PARENT_SCOPE)
endfunction()

# Stops unless `file` is a file that may be read.  CMake takes a file that
# may not be read, or one in a folder that may not be entered, for none;
# the system says which it is.
function(libx_check_readable file)
    execute_process(COMMAND od -N1 "${file}" OUTPUT_QUIET ERROR_VARIABLE why)
    if(why MATCHES "Permission denied")
        libx_reject("${file}" "cannot be read (permission denied)")
    elseif(NOT EXISTS "${file}")
        libx_reject("${file}" "no such file")
    elseif(IS_DIRECTORY "${file}")
        libx_reject("${file}" "a folder, not a library; name the library file in it")
    endif()
endfunction()

# Stops unless `file` may be a library of this system to link against: a
# file that cannot be read, an object file, a static or thin archive, which
# a link would take in, a program, another system's library, and an import
# library whose DLL is for another machine are named here.
function(libx_check_file file)
    libx_check_readable("${file}")
    file(READ "${file}" magic LIMIT 8 HEX)
    libx_machine("${file}" machine)
    if(magic MATCHES "^7f454c46" AND WIN32)
        libx_reject("${file}" "${machine}, for Linux, not a DLL${libx_advice_${machine}}")
    elseif(machine AND NOT WIN32 AND NOT magic MATCHES "^7f454c46")
        libx_reject("${file}" "${machine}, for Windows${libx_advice_${machine}}")
    elseif(magic STREQUAL "213c7468696e3e0a")
        libx_reject("${file}" "a thin archive, which only names object files elsewhere; \
name the shared library that comes with it")
    elseif(magic STREQUAL "213c617263683e0a" AND NOT WIN32)
        libx_reject("${file}" "a static archive, not a shared library; \
name the libx.so that comes with it")
    elseif(magic STREQUAL "213c617263683e0a")
        # An import library names its DLL, which lies beside it or in ../bin.
        # Only the 64-bit dlltool reads those of both word sizes.
        find_program(wide_dlltool x86_64-w64-mingw32-dlltool NO_CACHE)
        libx_tool(dll MAY_FAIL ${CMAKE_DLLTOOL} --identify "${file}")
        if(NOT dll AND wide_dlltool)
            libx_tool(dll MAY_FAIL ${wide_dlltool} --identify "${file}")
        endif()
        if(NOT dll)
            libx_reject("${file}" "a static archive, not a DLL or its import library; \
name the libx.dll, or the libx.dll.a or libx.lib that comes with it")
        endif()
        cmake_path(GET file PARENT_PATH folder)
        libx_find_in_any_case("${dll}" dll "${folder}" "${folder}/../bin")
        string(REGEX REPLACE ".* for " " for " for "${machine}")
        if(dll)
            libx_machine("${dll}" its)
            if(NOT its MATCHES "${for}$")
                libx_reject("${file}" "${machine}, and ${dll} ${its}: the two do not belong together")
            endif()
        endif()
    elseif(magic MATCHES "^7f454c46")
        # A program built as PIE is of the type of a shared library, and
        # its dynamic section flags it.
        libx_tool(header ${CMAKE_READELF} -h -d "${file}")
        if(header MATCHES "Type: +REL")
            libx_reject("${file}" "an object file, not a shared library")
        elseif(header MATCHES "Type: +EXEC|\\(FLAGS_1\\)[^\n]* PIE")
            libx_reject("${file}" "a program, not a shared library")
        endif()
    endif()
endfunction()

# Returns the names that `file` offers a link, as it lists them itself: the
# dynamic symbols that an ELF file defines, under their default version if
# they have one; the exports of a DLL; the symbols of an archive, __imp_
# ones and all.
function(libx_offers file result)
    file(READ "${file}" magic LIMIT 8 HEX)
    set(listing "")
    if(magic MATCHES "^7f454c46")
        libx_tool(listing MAY_FAIL ${CMAKE_NM} -D -P --defined-only "${file}")
    elseif(magic MATCHES "^213c617263683e0a")
        libx_tool(listing MAY_FAIL ${CMAKE_NM} -P --defined-only "${file}")
    elseif(magic MATCHES "^4d5a")
        # Each line of the export table ends in a name.
        libx_tool(listing MAY_FAIL ${CMAKE_OBJDUMP} -p "${file}")
        string(REGEX MATCH "\n\\[Ordinal/Name Pointer\\] Table[^\n]*\n(\t[^\n]*\n)*" table
            "${listing}")
        string(REGEX REPLACE "^\n[^\n]*\n" "" listing "${table}")
        string(REGEX REPLACE "[^\n]*[ \t]([^ \t\n]+)\n" "\\1 T\n" listing "${listing}")
    endif()
    string(REPLACE "\n" ";" names "${listing}")
    list(FILTER names INCLUDE REGEX "^[^ ]+ [A-Za-z]( |$)")
    list(TRANSFORM names REPLACE " .*" "")
    if(magic MATCHES "^7f454c46")
        # A name in a version that is not its default one binds no link.
        list(FILTER names EXCLUDE REGEX "[^@]@[^@]")
        list(TRANSFORM names REPLACE "@@.*" "")
    endif()
    set(${result} "${names}" PARENT_SCOPE)
endfunction()

# Returns why the probe could not be linked against `file`, in plain words,
# from what the files that the link took say of themselves: `file`, or the
# libraries that the linker's trace `traced` names as defining AOpen or
# ASave, when `file` is a linker script.  Another machine than that of a
# program built here, what libx loads that is not found, names that it
# lacks, perhaps only under C++ or decorated names, or else what ld says
# first in its lines `said`.
function(libx_link_problem file said traced result)
    libx_machine("${file}" theirs)
    set(built "${PROJECT_BINARY_DIR}/CMakeFiles/libx-machine${CMAKE_EXECUTABLE_SUFFIX}")
    try_compile(ours_built SOURCE_FROM_CONTENT main.c "int main(void) { return 0; }\n"
        COPY_FILE "${built}" NO_CACHE)
    libx_machine("${built}" ours)
    string(REGEX REPLACE "^[^ ]+ [^ ]+ for " "" ours "${ours}")
    if(theirs AND NOT theirs MATCHES " for ${ours}$")
        set(${result} "${theirs}, and libx-menu here is for ${ours}${libx_advice_${theirs}}"
            PARENT_SCOPE)
        return()
    endif()
    file(READ "${file}" magic LIMIT 8 HEX)
    set(asked "${file}")
    set(unresolved "")
    file(REAL_PATH "${file}" real)
    if(magic MATCHES "^7f454c46")
        cmake_path(GET real PARENT_PATH folder)
        string(REPLACE ":" ";" searched "$ENV{LD_LIBRARY_PATH}")
        libx_elf_scan("${real}" LIBRARIES resolved unresolved "${folder}" ${searched})
    elseif(NOT magic MATCHES "^4d5a|^213c617263683e0a")
        string(REGEX MATCHALL "[^\n]*: definition of A(Open|Save)" asked "${traced}")
        list(TRANSFORM asked REPLACE "^[^ ]*ld[^ ]*: (.+): definition of .*" "\\1")
        list(REMOVE_DUPLICATES asked)
    endif()
    set(offered "")
    foreach(taken IN LISTS asked)
        libx_offers("${taken}" names)
        list(APPEND offered ${names})
    endforeach()
    set(missing "")
    foreach(name AOpen ASave)
        if(asked AND NOT offered MATCHES "(^|;)(__imp_)?_?${name}(;|$)")
            list(APPEND missing ${name})
        endif()
    endforeach()
    list(JOIN missing " and " missing)
    string(REGEX MATCHALL "(_Z[0-9]+A(Open|Save)[A-Za-z0-9_]*|\\?A(Open|Save)@[@A-Z0-9]*|_?A(Open|Save)@[0-9]+)"
        mangled "${offered}")
    list(REMOVE_DUPLICATES mangled)
    list(JOIN mangled ", " mangled)
    # What ld says of the file itself, without its path, which may hold
    # spaces, as a folder's name often does.
    string(REPLACE "${file}: " "" said "${said}")
    string(REPLACE "${real}: " "" said "${said}")
    if(unresolved)
        cmake_path(GET file FILENAME needer)
        list(JOIN unresolved ", " unresolved)
        set(problem "${unresolved}, which ${needer} loads, is not found")
    elseif(missing AND mangled)
        set(problem "lacks ${missing}, which libx-menu calls; it has them only as C++ or \
decorated names (${mangled}): libx must declare them extern \"C\", as libx.h does")
    elseif(missing)
        set(problem "lacks ${missing}, which libx-menu calls")
    elseif(said MATCHES "ld[^ :]*: ?([^ ]+: )?([^;\n]+)")
        # What ld says first, such as "file format not recognized".
        set(problem "cannot link against it (${CMAKE_MATCH_2})")
    else()
        set(problem "cannot link against it")
    endif()
    set(${result} "${problem}" PARENT_SCOPE)
endfunction()

# Links the probe against `library` and returns the name under which the
# program asks the loader for libx, then the file that the linker took
# AOpen from: the library, or the one that its linker script names.  A
# failed link stops the configure, saying why, with the linker's lines.
function(libx_probe library result)
    set(probe "${PROJECT_BINARY_DIR}/CMakeFiles/libx-probe${CMAKE_EXECUTABLE_SUFFIX}")
    set(link "${library}")
    set(options "")
    if(NOT WIN32)
        # By name, as the program is linked, so that it asks for the SONAME
        # or the file's own name, never a path; with the program's folder
        # as its RPATH, so that it finds the copies as the program will.
        cmake_path(GET library PARENT_PATH folder)
        cmake_path(GET library FILENAME name)
        file(REAL_PATH "${library}" real)
        cmake_path(GET real PARENT_PATH real_folder)
        # ld finds what libx loads as the loader does, and beside it, and,
        # as a cross ld would not, in LD_LIBRARY_PATH.
        string(JOIN ":" searched "${real_folder}" $ENV{LD_LIBRARY_PATH})
        set(link "-l:${name}")
        set(options "-L${folder}" LINKER:-y,AOpen LINKER:-y,ASave
            "LINKER:-rpath-link,${searched}" "LINKER:-rpath,${LIBX_MENU_BIN_DIR}")
    endif()
    # The link runs under cmake/LibxLink.cmake, which keeps what it says
    # apart from what the build tool says around it.
    set(traced "${PROJECT_BINARY_DIR}/CMakeFiles/libx-probe-link.txt")
    file(REMOVE "${traced}")
    set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} "-DSAID=${traced}"
        -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/LibxLink.cmake" --)
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_CXX_LINKER_LAUNCHER)
    try_compile(linked SOURCE_FROM_CONTENT probe.cpp
        "#include \"libx.h\"\n\nint main()\n{\n    AOpen();\n    ASave();\n}\n"
        CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/include"
        LINK_OPTIONS ${LIBX_MENU_LINK_OPTIONS} ${options} LINK_LIBRARIES ${link}
        COPY_FILE "${probe}" NO_CACHE)
    set(output "")
    if(EXISTS "${traced}")
        file(READ "${traced}" output)
    endif()
    # The linker's own lines, once each, but for the trace of AOpen and
    # ASave, and for the compiler driver's last word, which it says under a
    # bare name (collect2, clang), where ld names itself by its path.  A
    # semicolon in a line stands apart from those of the list meanwhile.
    string(ASCII 31 semicolon)
    string(REPLACE ";" "${semicolon}" said "${output}")
    string(REPLACE "\n" ";" said "${said}")
    list(FILTER said EXCLUDE REGEX ": (reference to|definition of) A(Open|Save)$|^$")
    list(FILTER said EXCLUDE REGEX "^[A-Za-z0-9_+-]+: ")
    list(REMOVE_DUPLICATES said)
    if(NOT linked)
        list(JOIN said "\n  " said)
        string(REPLACE "${semicolon}" ";" said "${said}")
        libx_link_problem("${library}" "${said}" "${output}" problem)
        libx_reject("${library}" "${problem}:\n  ${said}")
    endif()

    # What the probe asks the loader for: on Windows the DLL from whose
    # imports it takes AOpen, on Linux the first library that it needs,
    # libx, linked before the rest.  On Linux the file is the one that ld's
    # trace says defined AOpen.
    libx_tool(listing ${CMAKE_OBJDUMP} -p "${probe}")
    string(REGEX MATCH "DLL Name: ([^\n]+)\n([^\n]+\n)*[^\n]* AOpen\n|NEEDED +([^\n]+)"
        matched "${listing}")
    set(name "${CMAKE_MATCH_1}${CMAKE_MATCH_3}")
    set(definer "${library}")
    if(output MATCHES "ld(\\.bfd)?: ([^\n]+): definition of AOpen")
        set(definer "${CMAKE_MATCH_2}")
    endif()
    set(${result} "${name};${definer}" PARENT_SCOPE)
endfunction()
