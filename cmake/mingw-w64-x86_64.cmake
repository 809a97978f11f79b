# Cross-builds 64-bit Windows programs with Debian's mingw-w64 and runs them
# under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
