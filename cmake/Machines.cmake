# The machines of cmake/machines.txt: LIBX_MENU_MACHINES, their presets in
# the table's order, and for each preset P and field F of its row, the
# variable machine_F_P, "" for "-".
set(table "${CMAKE_CURRENT_LIST_DIR}/machines.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
file(STRINGS "${table}" rows REGEX "^[^#]")
set(LIBX_MENU_MACHINES "")
foreach(row IN LISTS rows)
    string(REGEX REPLACE " +\\| +" ";" row "${row}")
    list(POP_FRONT row preset)
    list(APPEND LIBX_MENU_MACHINES ${preset})
    foreach(field IN ITEMS system processor toolchain emulator machine header packages)
        list(POP_FRONT row value)
        if(value STREQUAL "-")
            set(value "")
        endif()
        set(machine_${field}_${preset} "${value}")
    endforeach()
endforeach()
