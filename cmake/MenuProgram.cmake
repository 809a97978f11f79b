# link_menu_program(<target>)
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
# of its own.  The one folder serves every configuration.
if(WIN32)
    set(LIBX_MENU_LINK_OPTIONS -static)
else()
    set(LIBX_MENU_LINK_OPTIONS -static-libstdc++ -static-libgcc
        LINKER:--gc-sections LINKER:-z,now LINKER:--disable-new-dtags
        LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/no-exports.map)
endif()

function(link_menu_program target)
    target_link_libraries(${target} PRIVATE libx)
    target_link_options(${target} PRIVATE ${LIBX_MENU_LINK_OPTIONS})
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY $<1:${LIBX_MENU_BIN_DIR}>)
    if(NOT WIN32)
        target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
        set_target_properties(${target} PROPERTIES
            BUILD_WITH_INSTALL_RPATH ON
            INSTALL_RPATH "$ORIGIN")
    endif()
endfunction()

# keep_in_bin(<name>...): removes from the program's folder all but the
# program and the files named, so that it holds just what the program loads.
function(keep_in_bin)
    file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE "${LIBX_MENU_BIN_DIR}"
        "${LIBX_MENU_BIN_DIR}/*")
    list(REMOVE_ITEM present libx-menu${CMAKE_EXECUTABLE_SUFFIX}
        stdio-peer${CMAKE_EXECUTABLE_SUFFIX} ${ARGN})
    list(TRANSFORM present PREPEND "${LIBX_MENU_BIN_DIR}/")
    if(present)
        file(REMOVE ${present})
    endif()
endfunction()
