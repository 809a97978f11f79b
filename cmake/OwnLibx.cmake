# Your own libx, named by LIBX_LIBRARY (or by LIBX_LIBRARY in the
# environment), as the imported target `libx`.  The file and what it loads
# are checked, so that a wrong one stops here with a plain message rather
# than later with the linker's or the loader's.  It is then copied beside
# the program with its companions, under the names that the loader looks
# for, and the build and the program need the originals no more.  A change
# to an original makes the next build configure again, which checks and
# copies again; once the original is gone, its copies stay and serve.

include(${CMAKE_CURRENT_LIST_DIR}/LibxFile.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/LibxCompanions.cmake)

# Removes what an earlier configure copied, so that no copy of a library
# that has failed its check runs.
function(remove_copies)
    foreach(copy IN LISTS LIBX_MENU_COPIES)
        file(REMOVE "${copy}")
    endforeach()
    set(LIBX_MENU_COPIES "" CACHE INTERNAL "The copies made for LIBX_LIBRARY")
endfunction()

function(reject_libx)
    remove_copies()
    string(CONCAT problem ${ARGN})
    message(FATAL_ERROR "LIBX_LIBRARY: ${LIBX_LIBRARY}: ${problem}")
endfunction()

# Copies each of `originals` to the same place in `copies`, leaving alone
# those that hold the same bytes already, and removes what an earlier
# configure copied that is no longer wanted.
function(place_copies originals copies)
    foreach(copy IN LISTS LIBX_MENU_COPIES)
        if(NOT copy IN_LIST copies)
            file(REMOVE "${copy}")
        endif()
    endforeach()
    foreach(original copy IN ZIP_LISTS originals copies)
        get_filename_component(folder "${copy}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${original}" "${copy}" ONLY_IF_DIFFERENT)
    endforeach()
    set(LIBX_MENU_COPIES "${copies}" CACHE INTERNAL "The copies made for LIBX_LIBRARY")
endfunction()

# Links a small program that calls both entry points against `library`,
# as libx-menu is linked: the linker judges what the checks cannot see.
function(require_link library)
    set(options "")
    if(NOT WIN32)
        set(options "LINKER:-rpath-link,${LIBX_MENU_BIN_DIR}")
    endif()
    set(calls [[
void AOpen(void);
void ASave(void);

int main(void)
{
    AOpen();
    ASave();
    return 0;
}
]])
    try_compile(linked SOURCE_FROM_CONTENT calls.c "${calls}"
        LINK_LIBRARIES "${library}" LINK_OPTIONS ${options}
        NO_CACHE OUTPUT_VARIABLE output)
    if(linked)
        return()
    endif()
    # Only the linker's own words, without the build tool's around them.
    if(output MATCHES "FAILED: [^\n]*\n[^\n]*\n(.*)ninja: build stopped")
        set(output "${CMAKE_MATCH_1}")
    endif()
    string(STRIP "${output}" output)
    string(REPLACE "\n" "\n  " output "${output}")
    reject_libx("cannot link against it:\n  ${output}")
endfunction()

# Checks LIBX_LIBRARY and sets in the caller what is copied of it:
#   libx_file     LIBX_LIBRARY, the library that its linker script names, or
#                 the DLL beside its import library, if there is one
#   libx_name     the name that the program asks the loader for
#   libx_soname   its SONAME, if any
#   implib        its import library, if any
#   companions    what it loads
#   originals     every file that these come from
function(find_libx)
    if(NOT EXISTS "${LIBX_LIBRARY}")
        reject_libx("no such file")
    endif()
    if(IS_DIRECTORY "${LIBX_LIBRARY}")
        reject_libx("a folder, not a library; name the library file in it")
    endif()
    set(libx_file "${LIBX_LIBRARY}")
    set(whose "")
    set(implib "")
    set(libx_soname "")
    set(companions "")
    set(originals "${LIBX_LIBRARY}")

    if(NOT WIN32)
        # A linker script, as distributions install libx.so, leads to the
        # library that it names, found as ld finds it.
        foreach(depth RANGE 8)
            file_kind("${libx_file}" kind)
            if(kind)
                break()
            endif()
            read_linker_script("${libx_file}" names)
            if(names STREQUAL "NOTFOUND")
                break()
            endif()
            list(JOIN names " " listed)
            list(LENGTH names count)
            if(NOT count EQUAL 1 OR names MATCHES "^-l")
                reject_libx("${whose}a linker script that names ${listed}: "
                    "name the shared library that is libx itself here")
            endif()
            get_filename_component(folder "${libx_file}" DIRECTORY)
            cmake_path(ABSOLUTE_PATH names BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE named)
            if(NOT EXISTS "${named}" OR IS_DIRECTORY "${named}")
                reject_libx("${whose}a linker script that names ${listed}, which is not at "
                    "${named}: name that library itself here, where it is")
            endif()
            set(libx_file "${named}")
            set(whose "the library that it names, ${named}: ")
            list(APPEND originals "${named}")
        endforeach()
        if(kind STREQUAL "pe")
            reject_libx("${whose}a Windows library, not a Linux shared library; "
                "build it with the windows-own preset, or name a libx.so here")
        elseif(kind STREQUAL "archive")
            reject_libx("${whose}a static archive, not a shared library; "
                "name the libx.so that comes with it")
        elseif(NOT kind STREQUAL "elf")
            reject_libx("${whose}not a shared library")
        endif()
        check_elf("${libx_file}" "${whose}" libx_soname)
        # The program asks the loader for the SONAME, or for libx.so when
        # there is none.
        set(libx_name "${libx_soname}")
        if(NOT libx_name)
            set(libx_name libx.so)
        endif()
        # Its companions lie beside the file itself, where a link leads.
        file(REAL_PATH "${libx_file}" real)
        find_elf_companions("${real}" companions)
    else()
        file_kind("${LIBX_LIBRARY}" kind)
        if(kind STREQUAL "elf")
            reject_libx("an ELF library, for Linux, not a Windows one; "
                "name libx.dll or its import library here")
        elseif(kind STREQUAL "pe")
            check_dll("${LIBX_LIBRARY}" "" libx_name)
        elseif(kind STREQUAL "archive")
            # An import library, GNU's (libx.dll.a) or MSVC's (libx.lib);
            # its DLL is taken from beside it, found in any letter case, as
            # Windows finds it.
            set(implib "${LIBX_LIBRARY}")
            check_import_library("${implib}" libx_name)
            get_filename_component(folder "${implib}" DIRECTORY)
            find_in_any_case("${folder}" "${libx_name}" libx_file)
            if(libx_file)
                check_dll("${libx_file}" "its DLL ${libx_file}: " exported_name)
                list(APPEND originals "${libx_file}")
            else()
                message(WARNING "${libx_name} is not beside ${LIBX_LIBRARY}. Put it into "
                    "${LIBX_MENU_BIN_DIR}/, beside libx-menu.exe, before you run the program.")
            endif()
        else()
            reject_libx("not a shared library or import library")
        endif()
        if(libx_file)
            find_dll_companions("${libx_file}" companions)
        endif()
    endif()

    foreach(variable IN ITEMS libx_file libx_name libx_soname implib companions originals)
        set(${variable} "${${variable}}" PARENT_SCOPE)
    endforeach()
endfunction()

# Takes LIBX_LIBRARY, checks it with what it loads, copies them beside
# the program and makes the imported target `libx` of the copies.
function(use_own_libx)
    # The tools speak English, whose words the checks read.
    set(saved_locale "$ENV{LC_ALL}")
    set(saved_language "$ENV{LANGUAGE}")
    set(ENV{LC_ALL} C)
    unset(ENV{LANGUAGE})

    # LIBX_LIBRARY takes a new value given with -D, else a new one in the
    # environment, else keeps its own; the last value taken from each
    # tells which is new.  A relative path is made absolute once, against
    # the folder that cmake was started in, and kept so.
    set(libx_library "${LIBX_LIBRARY}")
    if("${LIBX_LIBRARY}" STREQUAL "${LIBX_MENU_TAKEN}"
            AND NOT "$ENV{LIBX_LIBRARY}" STREQUAL ""
            AND NOT "$ENV{LIBX_LIBRARY}" STREQUAL "${LIBX_MENU_TAKEN_FROM_ENVIRONMENT}")
        set(libx_library "$ENV{LIBX_LIBRARY}")
    endif()
    if(NOT "$ENV{LIBX_LIBRARY}" STREQUAL "")
        set(LIBX_MENU_TAKEN_FROM_ENVIRONMENT "$ENV{LIBX_LIBRARY}" CACHE INTERNAL
            "The LIBX_LIBRARY last found in the environment")
    endif()
    if(NOT libx_library)
        remove_copies()
        message(FATAL_ERROR "LIBX_LIBRARY: name your libx with -DLIBX_LIBRARY=/path/to/libx "
            "or in the environment")
    endif()
    if(NOT IS_ABSOLUTE "${libx_library}")
        execute_process(COMMAND pwd OUTPUT_VARIABLE started_in OUTPUT_STRIP_TRAILING_WHITESPACE)
        cmake_path(ABSOLUTE_PATH libx_library BASE_DIRECTORY "${started_in}" NORMALIZE)
    endif()
    set(LIBX_LIBRARY "${libx_library}" CACHE FILEPATH "Your own libx" FORCE)
    set(LIBX_MENU_TAKEN "${libx_library}" CACHE INTERNAL "The LIBX_LIBRARY last taken")

    set(copies_serve OFF)
    if(NOT EXISTS "${LIBX_LIBRARY}" AND LIBX_MENU_COPIES
            AND "${LIBX_LIBRARY}" STREQUAL "${LIBX_MENU_COPIED_FROM}")
        set(copies_serve ON)
        foreach(copy IN LISTS LIBX_MENU_COPIES)
            if(NOT EXISTS "${copy}")
                set(copies_serve OFF)
            endif()
        endforeach()
    endif()

    if(copies_serve)
        set(libx_name "${LIBX_MENU_COPIED_NAME}")
        set(libx_soname "${LIBX_MENU_COPIED_SONAME}")
        set(implib_copy "${LIBX_MENU_COPIED_IMPLIB}")
        set(copies "${LIBX_MENU_COPIES}")
        list(JOIN copies ", " copied)
        message(WARNING "LIBX_LIBRARY: ${LIBX_LIBRARY} is gone. The build goes on with the copies "
            "made from it: ${copied}")
        set(originals "")
    else()
        find_libx()

        set(copied_from "")
        set(copies "")
        set(implib_copy "")
        if(libx_file)
            list(APPEND copied_from "${libx_file}")
            list(APPEND copies "${LIBX_MENU_BIN_DIR}/${libx_name}")
        endif()
        set(companion_copies "")
        foreach(companion IN LISTS companions)
            get_filename_component(name "${companion}" NAME)
            list(APPEND companion_copies "${LIBX_MENU_BIN_DIR}/${name}")
        endforeach()
        list(APPEND copied_from ${companions})
        list(APPEND copies ${companion_copies})
        list(APPEND originals ${companions})
        if(implib)
            get_filename_component(name "${implib}" NAME)
            set(implib_copy "${PROJECT_BINARY_DIR}/libx-import/${name}")
            list(APPEND copied_from "${implib}")
            list(APPEND copies "${implib_copy}")
        endif()
        place_copies("${copied_from}" "${copies}")

        if(WIN32 AND implib_copy)
            require_link("${implib_copy}")
        else()
            if(NOT WIN32)
                require_companions_beside("${LIBX_MENU_BIN_DIR}/${libx_name}"
                    "${companion_copies}" "${companions}")
            endif()
            require_link("${LIBX_MENU_BIN_DIR}/${libx_name}")
        endif()

        set(LIBX_MENU_COPIED_FROM "${LIBX_LIBRARY}" CACHE INTERNAL "What the copies were made from")
        set(LIBX_MENU_COPIED_NAME "${libx_name}" CACHE INTERNAL "The name of libx's copy")
        set(LIBX_MENU_COPIED_SONAME "${libx_soname}" CACHE INTERNAL "The SONAME of libx's copy")
        set(LIBX_MENU_COPIED_IMPLIB "${implib_copy}" CACHE INTERNAL
            "The copy of libx's import library")
    endif()

    # The next build configures again when an original, or the folder that
    # holds it, changes or goes.
    set(watched "")
    foreach(original IN LISTS originals)
        file(REAL_PATH "${original}" real)
        get_filename_component(folder "${original}" DIRECTORY)
        get_filename_component(real_folder "${real}" DIRECTORY)
        list(APPEND watched "${original}" "${real}" "${folder}" "${real_folder}")
    endforeach()
    if(copies_serve)
        # Until the original is back: the nearest folder on its path that is
        # still there.
        get_filename_component(folder "${LIBX_LIBRARY}" DIRECTORY)
        while(NOT IS_DIRECTORY "${folder}")
            get_filename_component(folder "${folder}" DIRECTORY)
        endwhile()
        list(APPEND watched "${folder}")
    endif()
    list(REMOVE_DUPLICATES watched)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${watched})

    add_library(libx SHARED IMPORTED)
    set(LIBX_MENU_LIBX_FILE "${LIBX_MENU_BIN_DIR}/${libx_name}")
    set(LIBX_MENU_LIBX_COMPANIONS "${copies}")
    list(REMOVE_ITEM LIBX_MENU_LIBX_COMPANIONS "${LIBX_MENU_LIBX_FILE}" "${implib_copy}")
    set_target_properties(libx PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/include"
        IMPORTED_LOCATION "${LIBX_MENU_LIBX_FILE}")
    if(WIN32)
        if(implib_copy)
            set_target_properties(libx PROPERTIES IMPORTED_IMPLIB "${implib_copy}")
        else()
            set_target_properties(libx PROPERTIES IMPORTED_IMPLIB "${LIBX_MENU_LIBX_FILE}")
        endif()
    else()
        if(libx_soname)
            set_target_properties(libx PROPERTIES IMPORTED_SONAME "${libx_soname}")
        else()
            # Linked by -lx, so that the program asks for libx.so, not for
            # this path.
            set_target_properties(libx PROPERTIES IMPORTED_NO_SONAME ON)
        endif()
        # ld finds what libx loads beside it, as the loader does.
        set_target_properties(libx PROPERTIES
            INTERFACE_LINK_OPTIONS "LINKER:-rpath-link,${LIBX_MENU_BIN_DIR}")
    endif()

    # ctest, and cpack when it packs libx, say when the copies stand in for an
    # original that has gone since.
    set(LIBX_MENU_GONE_SCRIPT "${PROJECT_BINARY_DIR}/CMakeFiles/libx-gone.cmake")
    file(WRITE "${LIBX_MENU_GONE_SCRIPT}"
        "if(NOT EXISTS [==[${LIBX_LIBRARY}]==])\n"
        "    message(NOTICE [==[libx-menu: ${LIBX_LIBRARY} is gone; "
        "the copies made from it in ${LIBX_MENU_BIN_DIR} stand in for it.]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${LIBX_MENU_GONE_SCRIPT}")

    set(LIBX_MENU_LIBX_FILE "${LIBX_MENU_LIBX_FILE}" PARENT_SCOPE)
    set(LIBX_MENU_LIBX_COMPANIONS "${LIBX_MENU_LIBX_COMPANIONS}" PARENT_SCOPE)
    set(LIBX_MENU_GONE_SCRIPT "${LIBX_MENU_GONE_SCRIPT}" PARENT_SCOPE)
    set(ENV{LC_ALL} "${saved_locale}")
    set(ENV{LANGUAGE} "${saved_language}")
endfunction()

use_own_libx()
