# OwnLibx
# -------
#
# Your own libx, in place of the stand-in: checked by the linker, copied
# beside the program with the libraries that it loads itself (its
# companions), and compared with its copies at each build.
#
# Reads:
#   LIBX_LIBRARY           the file: libx.so, libx.dll or its import library
#                          (libx.dll.a, libx.lib).  -D sets it; the
#                          environment's only fills an empty cache, a
#                          relative one counting from where cmake started.
#   LIBX_MENU_BIN_DIRS     the program's folders, and LIBX_MENU_BIN_DIR the
#                          first, where the probe is checked
#                          (cmake/MenuProgram.cmake)
#   LIBX_MENU_LINKED       what a program links to load libx, libx::libx
#                          (cmake/MenuProgram.cmake)
#
# Defines:
#   libx::libx             the imported libx, the copy beside the program
#                          under the name that the program asks the loader
#                          for; its IMPORTED_LINK_DEPENDENT_LIBRARIES are its
#                          companions, imported as libx::companion-<n>
#   LIBX_MENU_LINKED       set to libx-menu-by-name, which links the copy by
#                          ld's -l:<name>, for a name that CMake cannot link
#
# Copies, into each of LIBX_MENU_BIN_DIRS: libx and its companions, each
# where the copy of libx finds it, below it as its RUNPATH names a folder
# below its own, or else beside it, in place of what the last configure
# copied.  Writes into the build tree libx-contents.sha256, the hashes of
# the originals and their copies, which each build compares
# (cmake/LibxContents.cmake).
#
# Messages:
#   -- Found libx: <file>, asked for as <name>; beside the program: <copies>
#   LIBX_LIBRARY: <file>: <problem>          stops the configure
#   LIBX_LIBRARY: warning: <file> is the import library of <DLL>, which is
#   neither beside it nor in ../bin ...      the program builds, and will
#                                            not start without the DLL
#   a warning for a Visual C++ runtime that is not beside libx
# The lines that begin with LIBX_LIBRARY are not wrapped, for tools/menu.
block(PROPAGATE LIBX_MENU_LINKED)
include(${CMAKE_CURRENT_LIST_DIR}/LibxCheck.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/LibxCompanions.cmake)

# The tools speak English, whose words the checks read: in the C locale
# gettext takes no LANGUAGE either.
set(ENV{LC_ALL} C)

if(NOT LIBX_LIBRARY AND NOT "$ENV{LIBX_LIBRARY}" STREQUAL "")
    execute_process(COMMAND pwd OUTPUT_VARIABLE started_in OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(named "$ENV{LIBX_LIBRARY}")
    cmake_path(ABSOLUTE_PATH named BASE_DIRECTORY "${started_in}" NORMALIZE)
    set_property(CACHE LIBX_LIBRARY PROPERTY VALUE "${named}")
endif()
if(NOT LIBX_LIBRARY)
    libx_menu_clear_copies()
    message(FATAL_ERROR "LIBX_LIBRARY: name your libx with -DLIBX_LIBRARY=/path/to/libx")
endif()

# Check: `name` is what the program asks the loader for, `libx` the file
# copied under that name, and `implib` what a Windows program links against:
# an import library, if there is one, or else the copy of the DLL.
libx_check_file("${LIBX_LIBRARY}")
libx_probe("${LIBX_LIBRARY}" probed)
list(GET probed 0 name)
list(GET probed 1 libx)
set(implib "${LIBX_MENU_BIN_DIR}/${name}")
file(READ "${libx}" magic LIMIT 2 HEX)
if(WIN32 AND NOT magic STREQUAL "4d5a")
    # An import library, whatever its name says: its DLL lies beside it
    # or, as vendors lay them out, in ../bin.
    set(implib "${libx}")
    cmake_path(GET implib PARENT_PATH folder)
    cmake_path(NORMAL_PATH folder)
    cmake_path(SET vendor_bin NORMALIZE "${folder}/../bin")
    libx_find_in_any_case("${name}" libx "${folder}" "${vendor_bin}")
    if(libx)
        libx_probe("${libx}" probed)
    else()
        message(WARNING " LIBX_LIBRARY: warning: ${implib} is the import library of ${name}, which is \
neither beside it nor in ../bin. Put ${name} into ${folder} or ${vendor_bin}: the next build \
takes it.")
    endif()
endif()

# Companions, and the copies, where the last configure's go.  The copies
# of the companions are imported too, as the libraries that libx::libx
# depends on: installed as libx is, and among a Windows program's
# $<TARGET_RUNTIME_DLLS>.
libx_menu_clear_copies()
libx_menu_import_libx("${name}" "${implib}")
set(copies ${name})
set(originals "")
set(copied "")
if(libx)
    # A companion stays below libx where its RUNPATH names that folder; a
    # DLL has none.  On Linux the loader may also find companions beside
    # libx and in LD_LIBRARY_PATH, where a vendor's bundle may leave them.
    file(REAL_PATH "${libx}" real)
    cmake_path(GET real PARENT_PATH folder)
    libx_tool(own ${CMAKE_OBJDUMP} -p "${real}")
    string(REGEX MATCH "\n +RUNPATH +([^\n]+)" matched "${own}")
    string(REPLACE ":" ";" runpath "${CMAKE_MATCH_1}")
    if(WIN32)
        libx_dll_companions("${libx}" companions)
    else()
        string(REPLACE ":" ";" searched "$ENV{LD_LIBRARY_PATH}")
        libx_elf_dependencies("${real}" LIBRARIES "what it loads is not found" companions
            "${folder}" ${searched})
    endif()
    foreach(original IN LISTS companions)
        cmake_path(RELATIVE_PATH original BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE copy)
        cmake_path(GET copy PARENT_PATH below)
        if(NOT "$ORIGIN/${below}" IN_LIST runpath OR below MATCHES "^\\.\\.")
            cmake_path(GET original FILENAME copy)
        endif()
        list(APPEND copies "${copy}")
        list(LENGTH copies count)
        add_library(libx::companion-${count} SHARED IMPORTED)
        set_target_properties(libx::companion-${count} PROPERTIES
            IMPORTED_LOCATION "${LIBX_MENU_BIN_DIR}/${copy}")
        set_property(TARGET libx::libx APPEND PROPERTY
            IMPORTED_LINK_DEPENDENT_LIBRARIES libx::companion-${count})
    endforeach()
    set(originals ${libx} ${companions})
    foreach(bin IN LISTS LIBX_MENU_BIN_DIRS)
        foreach(original copy IN ZIP_LISTS originals copies)
            cmake_path(GET copy PARENT_PATH below)
            file(MAKE_DIRECTORY "${bin}/${below}")
            file(COPY_FILE "${original}" "${bin}/${copy}")
            list(APPEND copied "${bin}/${copy}")
        endforeach()
    endforeach()
endif()

# The record of what was copied, and from what, with their hashes: each
# build compares them (cmake/LibxContents.cmake), and configures again when
# one differs, since file times would miss a file replaced by one with an
# older time; the next configure removes the copies that it lists.  A DLL
# that was not beside its import library is watched for in both of its
# folders.
set(contents "${PROJECT_BINARY_DIR}/libx-contents.sha256")
execute_process(COMMAND ${CMAKE_COMMAND} -E sha256sum ${LIBX_LIBRARY} ${originals} ${copied}
    OUTPUT_VARIABLE hashes COMMAND_ERROR_IS_FATAL ANY)
if(NOT libx)
    string(APPEND hashes "-  ${folder}/${name}\n-  ${vendor_bin}/${name}\n")
endif()
file(WRITE "${contents}" "${hashes}")

# The loader must find libx and each companion beside the program, as it
# will for the program: the probe, whose RPATH is the program's folder, is
# looked at.
if(libx AND NOT WIN32)
    libx_elf_dependencies("${PROJECT_BINARY_DIR}/CMakeFiles/libx-probe" EXECUTABLES
        "the loader would not find beside the program what it loads" found)
    foreach(library IN LISTS found)
        cmake_path(IS_PREFIX LIBX_MENU_BIN_DIR "${library}" NORMALIZE beside)
        if(NOT beside)
            libx_reject("${LIBX_LIBRARY}" "the loader would take ${library}, through a \
RUNPATH that leads there, and not its copy beside the program")
        endif()
    endforeach()
endif()
# The file taken: libx, or else the import library whose DLL is not found.
set(taken ${libx} ${implib})
list(GET taken 0 taken)
list(JOIN copies ", " copies)
message(STATUS "Found libx: ${taken}, asked for as ${name}; beside the program: ${copies}")

# The program asks the loader for libx by its SONAME or, with none, by
# its file name, never by a path.  CMake links one without a SONAME by
# -l<stem> from its folder, which finds no vendorx.so or libx.so.1: such a
# one is linked by ld's -l:<name>, through a target of its own.  ld finds
# what libx loads beside it through the program's RPATH, $ORIGIN, as the
# loader does.  Another libx links the program again.
if(NOT WIN32 AND own MATCHES "\n +SONAME ")
    set_target_properties(libx::libx PROPERTIES IMPORTED_SONAME "${name}")
elseif(NOT WIN32 AND name MATCHES "^lib.+\\.so$")
    set_target_properties(libx::libx PROPERTIES IMPORTED_NO_SONAME ON)
elseif(NOT WIN32)
    set(LIBX_MENU_LINKED libx-menu-by-name)
    add_library(libx-menu-by-name INTERFACE)
    set_target_properties(libx-menu-by-name PROPERTIES INTERFACE_LINK_LIBRARIES "-l:${name}"
        INTERFACE_LINK_DIRECTORIES "${LIBX_MENU_BIN_DIR}" INTERFACE_LINK_DEPENDS "${implib}"
        INTERFACE_INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/include")
endif()

# Ninja compares them before it builds anything, as it brings build.ninja up
# to date, of which the stamp is an input: a change stamps it, and Ninja
# configures again and builds by what that configure wrote, in the same
# build.  No configure runs under a Ninja that is running, which would
# rewrite its logs.  The second output is never made, so that the
# comparison runs at every build.  Other generators compare them as the
# program's build starts, and configure again from there.
set(compare ${CMAKE_COMMAND} "-DCONTENTS=${contents}" "-DBUILD=${PROJECT_BINARY_DIR}")
set(script "${CMAKE_CURRENT_LIST_DIR}/LibxContents.cmake")
set(comment "Comparing libx with the copies beside the program")
if(CMAKE_GENERATOR MATCHES "^Ninja")
    set(stamp "${PROJECT_BINARY_DIR}/libx-contents.stamp")
    if(NOT EXISTS "${stamp}")
        file(TOUCH "${stamp}")
    endif()
    add_custom_command(OUTPUT "${stamp}" "${PROJECT_BINARY_DIR}/libx-contents.compared"
        COMMAND ${compare} "-DSTAMP=${stamp}" -P "${script}" COMMENT "${comment}" VERBATIM)
    add_custom_target(libx-menu-contents DEPENDS "${stamp}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${stamp}")
else()
    add_custom_target(libx-menu-contents COMMAND ${compare} -P "${script}" COMMENT "${comment}"
        VERBATIM)
    add_dependencies(${LIBX_MENU_LINKED} libx-menu-contents)
endif()
endblock()
