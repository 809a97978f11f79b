# Cross-builds 32-bit Windows programs with Debian's mingw-w64 and runs them
# under Wine, which needs wine32 for them.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# The 64-bit dlltool, where there is one, also reads the import libraries of
# the other word size, which the configure names as such.
find_program(CMAKE_DLLTOOL NAMES x86_64-w64-mingw32-dlltool i686-w64-mingw32-dlltool)
