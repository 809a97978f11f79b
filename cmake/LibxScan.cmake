# cmake -DFILE=<file> -DKIND=LIBRARIES|EXECUTABLES -DOBJDUMP=<objdump>
#       [-DDIRECTORIES=<folder>...] [-DSYSTEM=<folder>...] -DRESULT=<file>
#       -DRESOLVED=<variable> -DUNRESOLVED=<variable> -P LibxScan.cmake
#
# Finds what FILE loads, as file(GET_RUNTIME_DEPENDENCIES) does, and writes
# into RESULT, for include() in a function, what sets in that function's
# caller the variable RESOLVED names to the paths, but for those in the
# SYSTEM folders, and the one UNRESOLVED names to the names not found.
# It runs apart from the configure, which CMake would warn of.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM linux+elf)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${OBJDUMP}")
list(TRANSFORM SYSTEM REPLACE ".+" "^\\0/[^/]+$")
file(GET_RUNTIME_DEPENDENCIES ${KIND} "${FILE}" DIRECTORIES ${DIRECTORIES}
    POST_EXCLUDE_REGEXES ${SYSTEM}
    RESOLVED_DEPENDENCIES_VAR resolved UNRESOLVED_DEPENDENCIES_VAR unresolved)
file(WRITE "${RESULT}" "set(${RESOLVED} [==[${resolved}]==] PARENT_SCOPE)\n"
    "set(${UNRESOLVED} [==[${unresolved}]==] PARENT_SCOPE)\n")
