# cmake -DFILE=<file> -DKIND=LIBRARIES|EXECUTABLES -DOBJDUMP=<objdump>
#       [-DDIRECTORIES=<folder>...] -DRESULT=<file> -P LibxScan.cmake
#
# Finds what FILE loads, as file(GET_RUNTIME_DEPENDENCIES) does, and writes
# it into RESULT for include(): `resolved` (paths) and `unresolved` (names).
# It runs apart from the configure, which CMake would warn of.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM linux+elf)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${OBJDUMP}")
file(GET_RUNTIME_DEPENDENCIES ${KIND} "${FILE}" DIRECTORIES ${DIRECTORIES}
    RESOLVED_DEPENDENCIES_VAR resolved UNRESOLVED_DEPENDENCIES_VAR unresolved)
file(WRITE "${RESULT}"
    "set(resolved [==[${resolved}]==])\nset(unresolved [==[${unresolved}]==])\n")
