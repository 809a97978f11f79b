# cmake -DSAID=<file> -P LibxLink.cmake -- <link command>...
#
# The linker launcher of the probe (cmake/LibxCheck.cmake): runs the link
# command and writes into SAID what the link said, and nothing of the build
# tool's around it.  The probe's objects are named there by their file
# names alone, not by the build tool's folders for them.
set(command "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE 1 ${last})
    list(APPEND command "${CMAKE_ARGV${index}}")
endforeach()
list(FIND command "--" dashes)
math(EXPR first "${dashes} + 1")
list(SUBLIST command ${first} -1 command)
# The objects named by a relative path: on the Linux host that builds,
# one that starts with neither "/" nor "~".
set(objects ${command})
list(FILTER objects INCLUDE REGEX "^[^/~].*\\.o(bj)?$")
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
