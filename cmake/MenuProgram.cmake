# link_menu_program(<target>)
#
# Links a program the way libx-menu is linked: against libx at load time, by
# name, with libx found beside the program and the C++ runtime built in.  On
# Linux every name is bound at start, so a libx that lacks one stops the
# program before it runs, as the Windows loader does.
function(link_menu_program target)
    target_link_libraries(${target} PRIVATE libx)
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${LIBX_MENU_BIN_DIR})
    if(WIN32)
        target_link_options(${target} PRIVATE -static)
    else()
        target_link_options(${target} PRIVATE
            -static-libstdc++ -static-libgcc
            LINKER:-z,now LINKER:--enable-new-dtags)
        set_target_properties(${target} PROPERTIES
            BUILD_WITH_INSTALL_RPATH ON
            INSTALL_RPATH "$ORIGIN")
    endif()
endfunction()
