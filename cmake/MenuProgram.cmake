# libx_menu_link_program(<target>)
#
# Links a program the way libx-menu is linked: against libx at load time, by
# name, with libx found beside the program and the C++ runtime built in.  On
# Linux every name is bound at start, so a libx that lacks one stops the
# program before it runs, as the Windows loader does.  What of the built-in
# runtime the program never uses is left out, and with it the loader's work
# of relocating that code and the newest glibc symbols it would ask for.
# The program exports no name, so that a libx that loads a C++ runtime of
# its own binds to that one, and ld keeps no more of the built-in one for it.
#
# The program's folder is an RPATH, not a RUNPATH, so that the loader looks
# there for what libx loads too, as Windows does, when libx names no folder
# of its own.  Then, installed, the lib folder beside the program's: the
# build tree's program has the same RPATH, since rewriting it at install
# would pad the build tree's with empty entries, which the loader takes for
# the current folder.
if(WIN32)
    set(LIBX_MENU_LINK_OPTIONS -static)
else()
    set(LIBX_MENU_LINK_OPTIONS -static-libstdc++ -static-libgcc
        LINKER:--gc-sections LINKER:-z,now LINKER:--disable-new-dtags
        LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/no-exports.map)
endif()

# The folders that the programs are built into, each with its copy of libx:
# bin/, or bin/<config> for each configuration of a multi-config generator,
# with the suffix of an imported target's properties for each, none or
# _<CONFIG>.  The probe of your own libx is checked against the first.
get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
set(LIBX_MENU_BIN_DIRS ${PROJECT_BINARY_DIR}/bin)
set(LIBX_MENU_CONFIG_SUFFIXES "")
if(multi_config)
    list(TRANSFORM CMAKE_CONFIGURATION_TYPES PREPEND ${PROJECT_BINARY_DIR}/bin/
        OUTPUT_VARIABLE LIBX_MENU_BIN_DIRS)
    string(TOUPPER "_${CMAKE_CONFIGURATION_TYPES}" suffixes)
    string(REPLACE ";" ";_" LIBX_MENU_CONFIG_SUFFIXES "${suffixes}")
endif()
list(GET LIBX_MENU_BIN_DIRS 0 LIBX_MENU_BIN_DIR)

# What a program links to load libx: libx::libx, unless cmake/OwnLibx.cmake
# names another target that links it by name.
set(LIBX_MENU_LINKED libx::libx)

function(libx_menu_link_program target)
    target_link_libraries(${target} PRIVATE ${LIBX_MENU_LINKED} libx-menu-warnings)
    target_link_options(${target} PRIVATE ${LIBX_MENU_LINK_OPTIONS})
    # A Windows program has no RPATH: the loader looks beside it anyway.
    cmake_path(RELATIVE_PATH CMAKE_INSTALL_LIBDIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR}
        OUTPUT_VARIABLE libdir)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
        BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN;$ORIGIN/${libdir}")
endfunction()

# libx_menu_import_libx(<name> [<import library>]): libx::libx, the libx
# named <name> beside the programs, each configuration's copy in its
# folder.  A Windows program links against the import library, or else
# against the DLL itself, as mingw-w64's ld can.
function(libx_menu_import_libx name)
    add_library(libx::libx SHARED IMPORTED GLOBAL)
    target_include_directories(libx::libx INTERFACE ${PROJECT_SOURCE_DIR}/include)
    foreach(suffix bin IN ZIP_LISTS LIBX_MENU_CONFIG_SUFFIXES LIBX_MENU_BIN_DIRS)
        set(implib ${ARGN} ${bin}/${name})
        list(GET implib 0 implib)
        set_target_properties(libx::libx PROPERTIES IMPORTED_LOCATION${suffix} ${bin}/${name})
        if(WIN32)
            set_target_properties(libx::libx PROPERTIES IMPORTED_IMPLIB${suffix} ${implib})
        endif()
    endforeach()
endfunction()

# libx_menu_clear_copies(): removes from the programs' folders what the
# last configure against your own libx copied there, as the record of its
# hashes lists, and each folder below them that held only copies.
function(libx_menu_clear_copies)
    set(record "${PROJECT_BINARY_DIR}/libx-contents.sha256")
    if(EXISTS "${record}")
        file(STRINGS "${record}" lines)
    endif()
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[-0-9a-f]+  " "" copy "${line}")
        foreach(bin IN LISTS LIBX_MENU_BIN_DIRS)
            cmake_path(IS_PREFIX bin "${copy}" NORMALIZE copied)
            if(copied)
                file(REMOVE "${copy}")
                cmake_path(GET copy PARENT_PATH folder)
                file(GLOB left "${folder}/*")
                while(NOT left AND NOT folder STREQUAL bin)
                    file(REMOVE_RECURSE "${folder}")
                    cmake_path(GET folder PARENT_PATH folder)
                    file(GLOB left "${folder}/*")
                endwhile()
            endif()
        endforeach()
    endforeach()
endfunction()
