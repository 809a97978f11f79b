# Run by CPack before it installs what it packs: sets SOURCE_DATE_EPOCH, when
# it is not set already, to the time of the last commit.  What runs after
# reads it from there: strip, for the time it writes into a Windows program,
# and ReproduciblePackage.cmake, for the time of every entry.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND git -C "${CPACK_LIBX_MENU_SOURCE_DIR}" log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT epoch)
        # Sources without git history: the earliest time a zip can hold.
        set(epoch 315532800)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
