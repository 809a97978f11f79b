# cmake -DLIBX_LIBRARY=<file> -P LibxPreset.cmake
#
# Says on stderr the -own preset that builds against your own libx, by
# what the file says it is for, as the configure's check reads it; tools/menu
# asks it before it configures.  A file that says nothing of its machine,
# such as a linker script, is taken for a library of the system that its
# name suggests (a .dll, .lib or .dll.a is Windows'), and goes to that
# system's first machine, whose configure judges it.  A file that cannot
# be read, or is for a machine that no preset builds for, stops the check
# as the configure's check stops.
cmake_minimum_required(VERSION 3.25)
set(ENV{LC_ALL} C)
find_program(CMAKE_READELF readelf REQUIRED)
find_program(CMAKE_OBJDUMP objdump REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/LibxCheck.cmake)

libx_check_readable("${LIBX_LIBRARY}")
libx_machine("${LIBX_LIBRARY}" machine)
if(machine AND NOT DEFINED "libx_advice_${machine}")
    libx_reject("${LIBX_LIBRARY}" "${machine}, and no preset builds for that machine")
elseif(machine)
    string(REGEX REPLACE ".* the (.+) preset$" "\\1" fits "${libx_advice_${machine}}")
    message(NOTICE "${fits}")
    return()
endif()
string(TOLOWER "${LIBX_LIBRARY}" name)
set(system Linux)
if(name MATCHES "\\.(dll|lib|dll\\.a)$")
    set(system Windows)
endif()
foreach(preset IN LISTS LIBX_MENU_MACHINES)
    if(machine_system_${preset} STREQUAL system)
        message(NOTICE "${preset}-own")
        return()
    endif()
endforeach()
