# The machines of cmake/machines.txt: LIBX_MENU_MACHINES, their presets in
# the table's order; for each preset P and field F of its row, the
# variable machine_F_P, "" for "-"; and for each system S and processor P,
# machine_presets_S_P, the presets of the rows for them, in the table's order.
set(table "${CMAKE_CURRENT_LIST_DIR}/machines.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
file(STRINGS "${table}" rows REGEX "^[^#]")
set(LIBX_MENU_MACHINES "")
foreach(row IN LISTS rows)
    string(REGEX REPLACE " +\\| +" ";" row "${row}")
    list(TRANSFORM row REPLACE "^-$" "")
    list(POP_FRONT row preset)
    list(APPEND LIBX_MENU_MACHINES ${preset})
    foreach(field IN ITEMS system processor toolchain emulator machine header packages)
        list(POP_FRONT row value)
        set(machine_${field}_${preset} "${value}")
    endforeach()
    list(APPEND machine_presets_${machine_system_${preset}}_${machine_processor_${preset}}
        ${preset})
endforeach()
