# Run by CPack before it installs what it packs: sets SOURCE_DATE_EPOCH, when
# it is not set already, to the time of the last commit.  What runs after
# reads it from there: strip, for the time it writes into a Windows program,
# and ReproduciblePackage.cmake, for the time of every entry.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    return()
endif()

# The work tree that holds the sources: the nearest folder, from theirs up,
# with a .git in it, as git itself looks.
file(REAL_PATH "${CPACK_LIBX_MENU_SOURCE_DIR}" work_tree)
while(NOT EXISTS "${work_tree}/.git" AND NOT work_tree STREQUAL "/")
    cmake_path(GET work_tree PARENT_PATH work_tree)
endwhile()

if(NOT EXISTS "${work_tree}/.git")
    # Sources without git history: a fixed time, 2000-01-01 UTC.  Zip times
    # before 1980-01-02 are moved by strip-nondeterminism, so the time of a
    # tar and of a zip would differ.
    set(ENV{SOURCE_DATE_EPOCH} 946684800)
    return()
endif()

# Git refuses a work tree that another user owns, and that would pack this
# commit with another time.  Trusting it for this one read trusts no more
# than the build did, which ran its CMake code.
find_program(GIT_COMMAND git)
if(NOT GIT_COMMAND)
    message(FATAL_ERROR "Packing reads the time of the last commit in ${work_tree} with git, "
        "which was not found: apt-get install git, or set SOURCE_DATE_EPOCH")
endif()
execute_process(
    COMMAND ${GIT_COMMAND} -c "safe.directory=${work_tree}"
        -C "${CPACK_LIBX_MENU_SOURCE_DIR}" log -1 --no-show-signature --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE problem ERROR_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
if(failed OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "Packing needs the time of the last commit in ${work_tree}, "
        "and git could not read it:\n${problem}\n"
        "Set SOURCE_DATE_EPOCH to pack with a time of your choosing.")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
