# What is installed, and packed: bin/libx-menu (or libx-menu.exe) and
# share/doc/libx-menu/README.md, and with LIBX_MENU_PACKAGE_LIBX the libx
# that the program loads and its companions, as they lie beside the program:
# in lib/ on Linux, where the program's RPATH leads, and beside the program
# on Windows.  One commit packs to the same bytes, wherever and whenever it
# is packed; a .sha256 file for sha256sum -c goes beside each archive.
install(FILES README.md TYPE DOC)
if(LIBX_MENU_PACKAGE_LIBX)
    install(IMPORTED_RUNTIME_ARTIFACTS libx::libx)
    get_property(companions TARGET libx::libx PROPERTY IMPORTED_LINK_DEPENDENT_LIBRARIES)
    foreach(companion IN LISTS companions)
        get_target_property(below ${companion} IMPORTED_LOCATION)
        cmake_path(RELATIVE_PATH below BASE_DIRECTORY ${LIBX_MENU_BIN_DIR})
        cmake_path(GET below PARENT_PATH below)
        install(IMPORTED_RUNTIME_ARTIFACTS ${companion} LIBRARY DESTINATION
            ${CMAKE_INSTALL_LIBDIR}/${below} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}/${below})
    endforeach()
endif()

# CPack's names say win32 or win64 for Windows, and only Linux for Linux
# on any machine; a Linux package's name says its glibc too.
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
    set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
# A zip for Windows, a tar.gz for Linux.
set(CPACK_GENERATOR ZIP)
if(NOT WIN32)
    set(CPACK_GENERATOR TGZ)
    get_property(CPACK_LIBX_MENU_MULTI_CONFIG GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    set(CPACK_LIBX_MENU_BIN_DIR ${PROJECT_BINARY_DIR}/bin)
    set(CPACK_LIBX_MENU_READELF ${CMAKE_READELF})
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/GlibcPackageName.cmake)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_LIBX_MENU_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_INSTALL_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SourceDateEpoch.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ReproduciblePackage.cmake)
include(CPack)
