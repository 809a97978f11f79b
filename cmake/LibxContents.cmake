# cmake -DCONTENTS=<file> -DBUILD=<build tree> [-DSTAMP=<file>] -P LibxContents.cmake
#
# Run at the start of each build of a tree against your own libx, by every
# generator.  CONTENTS holds a line "<sha256>  <file>" for each file that
# the copies beside the program were made from ("-" for one that was not
# there), and for each copy.  When a file has changed, whatever its time,
# or a copy has gone, the tree is configured again, which checks and copies
# again, or stops the build: given a STAMP, by the generator, which this
# touches; else from here.  An original that has gone stops the build, and
# nothing is removed: the program built and its copies still run.
file(STRINGS "${CONTENTS}" lines)
foreach(line IN LISTS lines)
    string(REGEX MATCH "^([-0-9a-f]+)  (.*)$" matched "${line}")
    set(file "${CMAKE_MATCH_2}")
    set(hash "-")
    cmake_path(IS_PREFIX BUILD "${file}" copy)
    if(EXISTS "${file}")
        file(SHA256 "${file}" hash)
    elseif(NOT CMAKE_MATCH_1 STREQUAL "-" AND NOT copy)
        message(FATAL_ERROR "LIBX_LIBRARY: ${file} is gone; build again once it is back, "
            "or name another libx with -DLIBX_LIBRARY")
    endif()
    if(NOT hash STREQUAL CMAKE_MATCH_1)
        message(STATUS "${file} has changed: configuring again")
        if(STAMP)
            file(TOUCH "${STAMP}")
            return()
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} "${BUILD}" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "LIBX_LIBRARY: the configure again stopped; see above")
        endif()
        return()
    endif()
endforeach()
