# The package: bin/libx-menu (or libx-menu.exe) and the README, and with
# LIBX_MENU_PACKAGE_LIBX the libx that the program is built against and the
# libraries that libx loads, beside it.  One commit packs to the same bytes,
# wherever and whenever it is packed; a .sha256 file for sha256sum -c goes
# beside each archive.
install(FILES README.md DESTINATION .)
if(LIBX_MENU_PACKAGE_LIBX)
    # The program's folder holds just the program and what it loads.
    install(DIRECTORY ${LIBX_MENU_BIN_DIR}/ DESTINATION bin USE_SOURCE_PERMISSIONS
        PATTERN libx-menu${CMAKE_EXECUTABLE_SUFFIX} EXCLUDE
        PATTERN stdio-peer${CMAKE_EXECUTABLE_SUFFIX} EXCLUDE)
endif()

if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ)
endif()
# CPack's names say win32 or win64 for Windows, and only Linux for Linux
# on any machine.
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
    set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_LIBX_MENU_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_INSTALL_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SourceDateEpoch.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ReproduciblePackage.cmake)
include(CPack)
