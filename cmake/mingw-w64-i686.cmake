# Cross-builds 32-bit Windows programs with Debian's mingw-w64 and runs them
# under Wine, which needs wine32 for them.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
