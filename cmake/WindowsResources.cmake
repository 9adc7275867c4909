# On Windows the program's own resources (icons, version block, manifest)
# take the place of the ones JUCE would generate, and the program is linked
# into one file, without MinGW runtime DLLs beside it.

function(updater_use_windows_resources target)
    get_target_property(_sources ${target} SOURCES)
    list(FILTER _sources EXCLUDE REGEX "/resources\\.rc$")
    set_property(TARGET ${target} PROPERTY SOURCES ${_sources})

    set(UPDATER_RESOURCES_DIR ${PROJECT_SOURCE_DIR}/resources)
    set(_rc ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.rc)
    configure_file(${UPDATER_RESOURCES_DIR}/FirmwareUpdater.rc.in ${_rc} @ONLY)
    target_sources(${target} PRIVATE ${_rc})
    set_property(SOURCE ${_rc} APPEND PROPERTY
        OBJECT_DEPENDS ${UPDATER_RESOURCES_DIR}/FirmwareUpdater.ico ${UPDATER_RESOURCES_DIR}/FirmwareUpdater.manifest)

    target_link_options(${target} PRIVATE -static $<$<CONFIG:Release>:-s>)
endfunction()
