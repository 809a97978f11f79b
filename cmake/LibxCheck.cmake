# The check of a file named as libx.  The linker judges: a probe that
# includes libx.h and calls both entry points is linked against the file as
# libx-menu is.  By hand, only what the linker cannot say plainly is looked
# at, before the link, and after a failed one what says why in plain words.

# The advice for a file for another machine, by what libx_machine says it is
# for: the -own preset that builds for that machine.
set("libx_advice_a library for 64-bit x86-64" ": build with the native-own preset")
set("libx_advice_a library for 64-bit AArch64" ": build with the linux-aarch64-own preset")
set("libx_advice_a DLL for 64-bit x86-64" ": build with the windows-own preset")
set("libx_advice_an import library for 64-bit x86-64" ": build with the windows-own preset")
set("libx_advice_a DLL for 32-bit x86" ": build with the windows-x86-own preset")
set("libx_advice_an import library for 32-bit x86" ": build with the windows-x86-own preset")

# Stops the configure with what is wrong with `file`, once no copy of an
# earlier libx is left beside the program to run.  For tools/menu, the
# problem goes into a file of the tree, and the preset that its advice
# names, or none, into another; a configure that links libx names its own.
function(libx_reject file problem)
    libx_menu_clear_bin()
    file(WRITE "${PROJECT_BINARY_DIR}/libx-problem.txt" "${file}: ${problem}\n")
    string(REGEX MATCH ": build with the ([a-z0-9-]+) preset" advice "${problem}")
    file(WRITE "${PROJECT_BINARY_DIR}/libx-preset.txt" "${CMAKE_MATCH_1}")
    message(FATAL_ERROR "LIBX_LIBRARY: ${file}: ${problem}")
endfunction()

# Returns the output of the command given, without its last line end, or,
# given MAY_FAIL, "" when it fails.  A tool that cannot start, or fails
# without MAY_FAIL, stops the configure in its own words.
function(libx_tool result)
    cmake_parse_arguments(PARSE_ARGV 1 tool MAY_FAIL "" "")
    execute_process(COMMAND ${tool_UNPARSED_ARGUMENTS} RESULT_VARIABLE status
        OUTPUT_VARIABLE output ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status MATCHES "^[0-9]+$" OR (status AND NOT tool_MAY_FAIL))
        list(JOIN tool_UNPARSED_ARGUMENTS " " command)
        message(FATAL_ERROR "libx-menu: ${command}: ${status}\n${errors}")
    elseif(status)
        set(output "")
    endif()
    set(${result} "${output}" PARENT_SCOPE)
endfunction()

# Returns what `file` is for, "a library for 64-bit AArch64" or "a DLL for
# 32-bit x86", as readelf reads an ELF header and objdump a PE one, or ""
# for another kind of file.
function(libx_machine file result)
    file(READ "${file}" magic LIMIT 8 HEX)
    set(machine "")
    if(magic MATCHES "^7f454c46")
        libx_tool(header ${CMAKE_READELF} -h "${file}")
        string(REGEX MATCH "Class: +ELF([0-9]+).*Machine: +([^\n]+)" matched "${header}")
        set(machine "a library for ${CMAKE_MATCH_1}-bit ${CMAKE_MATCH_2}")
    elseif(magic MATCHES "^4d5a" OR (WIN32 AND magic MATCHES "^213c617263683e"))
        # The build machine's objdump reads both word sizes, where a
        # toolchain's may read only its own.
        find_program(pe_objdump NAMES objdump "${CMAKE_OBJDUMP}" NO_CACHE)
        libx_tool(header MAY_FAIL ${pe_objdump} -f "${file}")
        set(kind "a DLL")
        if(NOT magic MATCHES "^4d5a")
            set(kind "an import library")
        endif()
        set(machine "${kind} for a machine that objdump does not know")
        if(header MATCHES "file format pei?-i386")
            set(machine "${kind} for 32-bit x86")
        elseif(header MATCHES "file format pei?-x86-64")
            set(machine "${kind} for 64-bit x86-64")
        endif()
    endif()
    string(REPLACE "Advanced Micro Devices X86-64" "x86-64" machine "${machine}")
    string(REPLACE "Intel 80386" "x86" machine "${machine}")
    set(${result} "${machine}" PARENT_SCOPE)
endfunction()

# Stops unless `file` may be a library of this system to link against: a
# file that cannot be read, an object file, a static or thin archive, which
# a link would take in, a program, another system's library, and an import
# library whose DLL is for another machine are named here.
function(libx_check_file file)
    # CMake takes a file that may not be read, or one in a folder that may
    # not be entered, for none; the system says which it is.
    execute_process(COMMAND od -N1 "${file}" OUTPUT_QUIET ERROR_VARIABLE why)
    if(why MATCHES "Permission denied")
        libx_reject("${file}" "cannot be read (permission denied)")
    elseif(NOT EXISTS "${file}")
        libx_reject("${file}" "no such file")
    elseif(IS_DIRECTORY "${file}")
        libx_reject("${file}" "a folder, not a library; name the library file in it")
    endif()
    file(READ "${file}" magic LIMIT 8 HEX)
    libx_machine("${file}" machine)
    if(magic MATCHES "^7f454c46" AND WIN32)
        libx_reject("${file}" "${machine}, for Linux, not a DLL${libx_advice_${machine}}")
    elseif(magic MATCHES "^4d5a" AND NOT WIN32)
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
        libx_tool(header ${CMAKE_READELF} -h "${file}")
        if(header MATCHES "Type: +REL")
            libx_reject("${file}" "an object file, not a shared library")
        elseif(header MATCHES "Type: +(EXEC|DYN \\(Position-Independent Executable)")
            libx_reject("${file}" "a program, not a shared library")
        endif()
    endif()
endfunction()

# Returns why the probe could not be linked against `file`, in plain words,
# from the linker's lines `said`, one to a line: another machine than that
# of a program built here, what libx loads and ld did not find, names that
# it lacks, perhaps only under C++ or decorated names, or else what ld says
# first.
function(libx_link_problem file said result)
    libx_machine("${file}" theirs)
    set(built "${PROJECT_BINARY_DIR}/CMakeFiles/libx-machine${CMAKE_EXECUTABLE_SUFFIX}")
    try_compile(ours_built SOURCE_FROM_CONTENT main.c "int main(void) { return 0; }\n"
        COPY_FILE "${built}" NO_CACHE)
    libx_machine("${built}" ours)
    string(REGEX REPLACE "^[^ ]+ [^ ]+ for " "" ours "${ours}")
    string(REGEX MATCHALL "undefined reference to `(_?_imp_)?_?A(Open|Save)'" missing "${said}")
    string(REGEX REPLACE "[^;]*(A(Open|Save))'" "\\1" missing "${missing}")
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing " and " missing)
    file(STRINGS "${file}" mangled REGEX "(_Z[0-9]+|\\?)A(Open|Save)|A(Open|Save)@[0-9]")
    string(REGEX MATCHALL "(_Z[0-9]+A(Open|Save)[A-Za-z0-9_]*|\\?A(Open|Save)@[@A-Z0-9]*|_?A(Open|Save)@[0-9]+)"
        mangled "${mangled}")
    list(REMOVE_DUPLICATES mangled)
    list(JOIN mangled ", " mangled)
    if(theirs AND NOT theirs MATCHES " for ${ours}$")
        set(problem "${theirs}, and libx-menu here is for ${ours}${libx_advice_${theirs}}")
    elseif(said MATCHES "warning: ([^ ,]+), needed by ([^ ,]+), not found")
        cmake_path(GET CMAKE_MATCH_2 FILENAME needer)
        set(problem "${CMAKE_MATCH_1}, which ${needer} loads, is not found")
    elseif(missing AND mangled)
        set(problem "lacks ${missing}, which libx-menu calls; it has them only as C++ or \
decorated names (${mangled}): libx must declare them extern \"C\", as libx.h does")
    elseif(missing)
        set(problem "lacks ${missing}, which libx-menu calls")
    elseif(said MATCHES "ld[^ ]*: ([^ ]+: )?([^;\n]+)")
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
        set(options "-L${folder}" LINKER:-y,AOpen "LINKER:-rpath-link,${searched}"
            "LINKER:-rpath,${LIBX_MENU_BIN_DIR}")
    endif()
    try_compile(linked SOURCE_FROM_CONTENT probe.cpp
        "#include \"libx.h\"\n\nint main()\n{\n    AOpen();\n    ASave();\n}\n"
        CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/include"
        LINK_OPTIONS ${LIBX_MENU_LINK_OPTIONS} ${options} LINK_LIBRARIES ${link}
        OUTPUT_VARIABLE output COPY_FILE "${probe}" NO_CACHE)
    # The linker's own lines, once each: those between the link command and
    # the driver's last word, but for the trace of AOpen.  A semicolon in a
    # line stands apart from those of the list meanwhile.
    string(REGEX MATCH ": && [^\n]*\n(.*)collect2: " said "${output}")
    string(ASCII 31 semicolon)
    string(REPLACE ";" "${semicolon}" said "${CMAKE_MATCH_1}")
    string(REPLACE "\n" ";" said "${said}")
    list(FILTER said EXCLUDE REGEX ": (reference to|definition of) AOpen$|^$")
    list(REMOVE_DUPLICATES said)
    if(NOT linked)
        list(JOIN said "\n  " said)
        string(REPLACE "${semicolon}" ";" said "${said}")
        libx_link_problem("${library}" "${said}" problem)
        libx_reject("${library}" "${problem}:\n  ${said}")
    endif()
    file(WRITE "${PROJECT_BINARY_DIR}/libx-preset.txt" "${LIBX_MENU_BUILD}-own")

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
