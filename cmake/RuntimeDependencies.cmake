# cmake -DLIBRARIES=... -DRESULT=<file> [-DDIRECTORIES=...] [-DEXCLUDE=...]
#       [-DOBJDUMP=<objdump for PE files>] -P RuntimeDependencies.cmake
#
# Finds the libraries that LIBRARIES load, as file(GET_RUNTIME_DEPENDENCIES)
# does, and writes them into RESULT as set() commands for include():
# `resolved` (paths), `unresolved` (names) and `conflicting` (names found
# in more than one place).  It runs as a script of its own because CMake
# means that command for install time and warns of it in a configure.
if(OBJDUMP)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${OBJDUMP}")
endif()
file(GET_RUNTIME_DEPENDENCIES
    LIBRARIES ${LIBRARIES}
    DIRECTORIES ${DIRECTORIES}
    POST_EXCLUDE_REGEXES ${EXCLUDE}
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    CONFLICTING_DEPENDENCIES_PREFIX conflicting)
file(WRITE "${RESULT}"
    "set(resolved [==[${resolved}]==])\n"
    "set(unresolved [==[${unresolved}]==])\n"
    "set(conflicting [==[${conflicting_FILENAMES}]==])\n")
