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
        # Sources without git history: a fixed time, 2000-01-01 UTC.  Zip
        # times before 1980-01-02 are moved by strip-nondeterminism, so the
        # time of a tar and of a zip would differ.
        set(epoch 946684800)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
