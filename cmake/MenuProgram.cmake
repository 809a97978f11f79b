# link_menu_program(<target>)
#
# Links a program the way libx-menu is linked: against libx at load time, by
# name, with libx found beside the program and the C++ runtime built in.  On
# Linux every name is bound at start, so a libx that lacks one stops the
# program before it runs, as the Windows loader does.  What of the built-in
# runtime the program never uses is left out, and with it the loader's work
# of relocating that code and the newest glibc symbols it would ask for.
function(link_menu_program target)
    target_link_libraries(${target} PRIVATE libx)
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${LIBX_MENU_BIN_DIR})
    if(WIN32)
        target_link_options(${target} PRIVATE -static)
    else()
        target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
        target_link_options(${target} PRIVATE
            -static-libstdc++ -static-libgcc
            LINKER:--gc-sections LINKER:-z,now LINKER:--enable-new-dtags)
        set_target_properties(${target} PROPERTIES
            BUILD_WITH_INSTALL_RPATH ON
            INSTALL_RPATH "$ORIGIN")
    endif()
endfunction()
