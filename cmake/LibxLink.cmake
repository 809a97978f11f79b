# cmake -DSAID=<file> -P LibxLink.cmake -- <link command>...
#
# The linker launcher of the probe (cmake/LibxCheck.cmake): runs the link
# command and writes into SAID what the link said, and nothing of the build
# tool's around it.  The probe's objects are named there by their file
# names alone, not by the build tool's folders for them.
set(command "")
set(objects "")
math(EXPR last "${CMAKE_ARGC} - 1")
set(after_dashes OFF)
foreach(index RANGE 1 ${last})
    set(argument "${CMAKE_ARGV${index}}")
    if(after_dashes)
        list(APPEND command "${argument}")
        if(argument MATCHES "\\.o(bj)?$" AND NOT IS_ABSOLUTE "${argument}")
            list(APPEND objects "${argument}")
        endif()
    elseif(argument STREQUAL "--")
        set(after_dashes ON)
    endif()
endforeach()
execute_process(COMMAND ${command} RESULT_VARIABLE status
    OUTPUT_VARIABLE said ERROR_VARIABLE said)
foreach(object IN LISTS objects)
    cmake_path(GET object FILENAME name)
    string(REPLACE "${object}" "${name}" said "${said}")
endforeach()
file(WRITE "${SAID}" "${said}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the link failed: ${status}")
endif()
