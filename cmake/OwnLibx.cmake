# Your own libx, named by LIBX_LIBRARY, as the imported target `libx`, in
# four steps: check, companions, copies, target.  Each build first compares
# the contents of the files copied with those checked, and configures again
# when one has changed.
include(${CMAKE_CURRENT_LIST_DIR}/LibxCheck.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/LibxCompanions.cmake)

# The tools speak English, whose words the checks read.
set(ENV{LC_ALL} C)
unset(ENV{LANGUAGE})

# -D sets LIBX_LIBRARY and the environment only fills an empty cache, a
# relative path counting from where cmake was started, as one given by -D.
if(NOT LIBX_LIBRARY AND NOT "$ENV{LIBX_LIBRARY}" STREQUAL "")
    execute_process(COMMAND pwd OUTPUT_VARIABLE started_in OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(named "$ENV{LIBX_LIBRARY}")
    cmake_path(ABSOLUTE_PATH named BASE_DIRECTORY "${started_in}" NORMALIZE)
    set_property(CACHE LIBX_LIBRARY PROPERTY VALUE "${named}")
endif()
if(NOT LIBX_LIBRARY)
    keep_in_bin()
    message(FATAL_ERROR "LIBX_LIBRARY: name your libx with -DLIBX_LIBRARY=/path/to/libx")
endif()

# Check: `name` is what the program asks the loader for, `libx` the file
# copied under that name, and `implib` what a Windows program links against:
# an import library, if there is one, or else the copy of the DLL.
libx_check_file("${LIBX_LIBRARY}")
libx_probe("${LIBX_LIBRARY}" probed)
list(GET probed 0 name)
list(GET probed 1 libx)
set(implib "${LIBX_MENU_BIN_DIR}/${name}")
file(READ "${libx}" magic LIMIT 2 HEX)
if(WIN32 AND NOT magic STREQUAL "4d5a")
    # An import library, whatever its name says: its DLL lies beside it
    # or, as vendors lay them out, in ../bin.
    set(implib "${libx}")
    cmake_path(GET implib PARENT_PATH folder)
    libx_find_in_any_case("${name}" libx "${folder}" "${folder}/../bin")
    if(libx)
        libx_probe("${libx}" probed)
    else()
        message(WARNING "LIBX_LIBRARY: ${implib} is the import library of ${name}, which is \
neither beside it nor in ../bin. Put ${name} into ${LIBX_MENU_BIN_DIR}/, beside libx-menu.exe, \
before you run the program.")
    endif()
endif()

# Companions: each goes where the copy of libx finds it, below it as its
# RUNPATH names a folder below its own, or else beside it.
set(originals ${libx})
set(copies "")
if(libx)
    set(copies "${name}")
    file(REAL_PATH "${libx}" real)
    cmake_path(GET real PARENT_PATH folder)
    set(runpath "")
    if(NOT WIN32)
        libx_tool(own ${CMAKE_OBJDUMP} -p "${real}")
        string(REGEX MATCH "\n +RUNPATH +([^\n]+)" matched "${own}")
        string(REPLACE ":" ";" runpath "${CMAKE_MATCH_1}")
    endif()
    libx_companions("${libx}" companions)
    foreach(original IN LISTS companions)
        cmake_path(RELATIVE_PATH original BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE copy)
        cmake_path(GET copy PARENT_PATH below)
        if(NOT "$ORIGIN/${below}" IN_LIST runpath OR below MATCHES "^\\.\\.")
            cmake_path(GET original FILENAME copy)
        endif()
        list(APPEND originals "${original}")
        list(APPEND copies "${copy}")
    endforeach()
endif()

# Copies, and then nothing else beside the program.
keep_in_bin(${copies})
foreach(original copy IN ZIP_LISTS originals copies)
    cmake_path(GET copy PARENT_PATH folder)
    file(MAKE_DIRECTORY "${LIBX_MENU_BIN_DIR}/${folder}")
    file(COPY_FILE "${original}" "${LIBX_MENU_BIN_DIR}/${copy}" ONLY_IF_DIFFERENT)
endforeach()
if(NOT WIN32)
    libx_require_found_beside_program()
endif()

# Target.  On Linux libx is linked by the name of its copy, as the probe
# was, so that the program asks the loader for its SONAME or, with none,
# for that name, never for a path.  ld finds what libx loads beside it
# through the program's RPATH, $ORIGIN, as the loader does.
set(LIBX_MENU_LIBX_FILE "${LIBX_MENU_BIN_DIR}/${name}")
if(WIN32)
    add_library(libx SHARED IMPORTED)
    set_target_properties(libx PROPERTIES
        IMPORTED_LOCATION "${LIBX_MENU_LIBX_FILE}" IMPORTED_IMPLIB "${implib}")
else()
    add_library(libx INTERFACE IMPORTED)
    set_target_properties(libx PROPERTIES
        INTERFACE_LINK_DIRECTORIES "${LIBX_MENU_BIN_DIR}" INTERFACE_LINK_LIBRARIES "-l:${name}")
endif()
set_target_properties(libx PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/include")

# Each build compares LIBX_LIBRARY and the files copied with the hashes
# taken here, and configures again when one differs: file times would miss
# a file replaced by one with an older time.  A DLL that was not beside its
# import library is watched for.
set(contents "${PROJECT_BINARY_DIR}/libx-contents.sha256")
set(hashes "")
foreach(original IN LISTS LIBX_LIBRARY originals)
    file(SHA256 "${original}" hash)
    string(APPEND hashes "${hash}  ${original}\n")
endforeach()
if(NOT libx)
    string(APPEND hashes "-  ${folder}/${name}\n")
endif()
file(WRITE "${contents}.new" "${hashes}")
file(COPY_FILE "${contents}.new" "${contents}" ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${contents}")
# The output that is never made has the command run at every build.
add_custom_command(OUTPUT "${contents}" "${contents}.never"
    COMMAND ${CMAKE_COMMAND} "-DCONTENTS=${contents}" -P "${CMAKE_CURRENT_LIST_DIR}/LibxContents.cmake"
    COMMENT "Comparing libx with the copies beside the program" VERBATIM)
add_custom_target(libx-contents DEPENDS "${contents}")
