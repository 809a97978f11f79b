# Read by CPack before it packs a Linux program: the package's name says
# the newest glibc that the program asks the loader for, from its version
# needs, libx-menu-0.1.0-Linux-glibc2.35.tar.gz.  The C++ runtime that is
# built in asks for the glibc that it was built for, so a program built on
# a newer system than Debian 12 needs a newer glibc too.
set(program ${CPACK_LIBX_MENU_BIN_DIR}/libx-menu)
if(CPACK_LIBX_MENU_MULTI_CONFIG)
    # Without -C, cpack installs what the install script chooses itself,
    # Release; that is then named here, for both.
    if(NOT CPACK_BUILD_CONFIG)
        set(CPACK_BUILD_CONFIG Release)
    endif()
    set(program ${CPACK_LIBX_MENU_BIN_DIR}/${CPACK_BUILD_CONFIG}/libx-menu)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
        ${CPACK_LIBX_MENU_READELF} --wide --version-info ${program}
    OUTPUT_VARIABLE versions ERROR_VARIABLE error RESULT_VARIABLE status)
string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" needs "${versions}")
if(NOT status EQUAL 0 OR NOT needs)
    message(FATAL_ERROR "${program}: which glibc it needs cannot be read: ${error}")
endif()
# The newest is the last in natural order, which orders 2.9 before 2.17.
list(TRANSFORM needs REPLACE "^Name: GLIBC_" "")
list(SORT needs COMPARE NATURAL)
list(GET needs -1 newest)
string(APPEND CPACK_PACKAGE_FILE_NAME -glibc${newest})
