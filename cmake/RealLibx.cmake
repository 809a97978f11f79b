# The user's own libx, named by LIBX_LIBRARY, as the target `libx`.
if(NOT EXISTS "${LIBX_LIBRARY}")
    message(FATAL_ERROR "LIBX_LIBRARY: no such file: ${LIBX_LIBRARY}")
endif()

add_library(libx SHARED IMPORTED)
set_target_properties(libx PROPERTIES
    IMPORTED_LOCATION "${LIBX_LIBRARY}"
    IMPORTED_IMPLIB "${LIBX_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/include")
if(NOT WIN32)
    # Link by -l, so that the program asks for libx by name, not by this path.
    set_target_properties(libx PROPERTIES IMPORTED_NO_SONAME ON)
endif()

# The program finds libx beside itself; an import library stays where it is
# and its DLL has to be put there by hand.
if(LIBX_LIBRARY MATCHES "\\.(so|dll)$")
    file(COPY "${LIBX_LIBRARY}" DESTINATION "${LIBX_MENU_BIN_DIR}")
endif()
