# Run by CPack on each archive it has made, before the archive's checksum is
# taken.  It takes out what would tell two packings of one commit apart: the
# times, owners and modes of the entries, and their order.  Every entry gets
# the time SOURCE_DATE_EPOCH, which SourceDateEpoch.cmake has set.
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
    if(archive MATCHES "\\.zip$")
        find_program(STRIP_NONDETERMINISM strip-nondeterminism REQUIRED)
        # Zip times are local times, so the time zone is fixed too.
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                ${STRIP_NONDETERMINISM} --type zip --timestamp $ENV{SOURCE_DATE_EPOCH} ${archive}
            COMMAND_ERROR_IS_FATAL ANY)
    elseif(archive MATCHES "\\.tar\\.gz$")
        # CPack of this CMake writes the packer's own user and group into a
        # tar; GNU tar writes it anew from the same staged files, as root's.
        cmake_path(GET CPACK_TEMPORARY_DIRECTORY PARENT_PATH staging)
        cmake_path(GET CPACK_TEMPORARY_DIRECTORY FILENAME top)
        execute_process(
            COMMAND tar --create --format=gnu --sort=name
                --owner=0 --group=0 --numeric-owner
                --mtime=@$ENV{SOURCE_DATE_EPOCH} --mode=u+rw,go-w,go+rX
                --directory ${staging} ${top}
            COMMAND gzip -9 --no-name
            OUTPUT_FILE ${archive}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
