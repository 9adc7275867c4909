# Installation on Linux and the Debian package.
#
#   cmake --install build [--prefix DIR]     the program, its desktop entry,
#                                            AppStream metainfo, icons, manual
#                                            page and documents
#   (cd build && cpack)                      build/firmwareupdater_1.0.0_amd64.deb

include(GNUInstallDirs)

set(UPDATER_PACKAGE_NAME firmwareupdater)
set(UPDATER_MAINTAINER "Halvex <firmware@halvex.example>" CACHE STRING
    "Maintainer field of the Debian package: Name <address>")

# Directories as Debian has them, whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(_linux ${CMAKE_CURRENT_SOURCE_DIR}/resources/linux)
set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/${UPDATER_PACKAGE_NAME})
set(_packaging ${CMAKE_CURRENT_BINARY_DIR}/packaging)

install(TARGETS FirmwareUpdater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_linux}/firmwareupdater.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# AppStream metainfo, for software centres.
set(UPDATER_HOMEPAGE "https://halvex.example/firmwareupdater" CACHE STRING
    "The program's home page; the metainfo's screenshots lie under its screenshots/")
set(UPDATER_USB_MODALIAS "" CACHE STRING
    "The pedal's USB modalias for the metainfo, e.g. usb:v1234p5678d*; empty for none")
if(UPDATER_USB_MODALIAS)
    set(UPDATER_MODALIAS_ELEMENT "<modalias>${UPDATER_USB_MODALIAS}</modalias>")
else()
    set(UPDATER_MODALIAS_ELEMENT "")
endif()
configure_file(${_linux}/com.halvex.FirmwareUpdater.metainfo.xml.in
               ${_packaging}/com.halvex.FirmwareUpdater.metainfo.xml @ONLY)
install(FILES ${_packaging}/com.halvex.FirmwareUpdater.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(_size 16 24 32 48 64 128 256)
    install(FILES resources/icons/FirmwareUpdater-${_size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
            RENAME ${UPDATER_PACKAGE_NAME}.png)
endforeach()
install(FILES resources/FirmwareUpdater.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${UPDATER_PACKAGE_NAME}.svg)

# Debian wants the manual page and the changelog compressed, reproducibly.
add_custom_command(
    OUTPUT ${_packaging}/FirmwareUpdater.1.gz ${_packaging}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_packaging}
    COMMAND sh -c "gzip -9n < '${_linux}/FirmwareUpdater.1' > '${_packaging}/FirmwareUpdater.1.gz'"
    COMMAND sh -c "gzip -9n < '${_linux}/changelog' > '${_packaging}/changelog.gz'"
    DEPENDS ${_linux}/FirmwareUpdater.1 ${_linux}/changelog
    VERBATIM)
add_custom_target(updater_packaging_files ALL
    DEPENDS ${_packaging}/FirmwareUpdater.1.gz ${_packaging}/changelog.gz)
install(FILES ${_packaging}/FirmwareUpdater.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_packaging}/changelog.gz ${_linux}/copyright DESTINATION ${_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${UPDATER_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${UPDATER_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the Vigilon guitar effects pedal")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "FirmwareUpdater carries a firmware image for the Vigilon pedal, built in as
a run of MIDI System Exclusive messages, and sends it message by message,
unchanged and at least 40 ms apart, to the MIDI output port that the user
picks. A progress bar follows the transfer and a help window explains the
procedure. Installers can start the update unattended from the command line.")
# The runtime dependencies are read off the libraries the program links
# (dpkg-shlibdeps), plus the X libraries that JUCE opens at run time rather
# than links: their names are read from JUCE's sources, and the packages that
# hold them from dpkg. libX11 and libXext are needed for any window at all;
# JUCE gets by without the others.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

function(_updater_packages_of sonames out)
    set(_packages)
    foreach(_soname IN LISTS sonames)
        execute_process(COMMAND dpkg-query -S "*/${_soname}"
                        OUTPUT_VARIABLE _owner RESULT_VARIABLE _status ERROR_QUIET)
        if(NOT _status EQUAL 0)
            message(WARNING "Packaging: no installed package holds ${_soname}")
            continue()
        endif()
        string(REGEX REPLACE "^([^:,]+).*" "\\1" _package "${_owner}")
        list(APPEND _packages ${_package})
    endforeach()
    list(REMOVE_DUPLICATES _packages)
    string(REPLACE ";" ", " _packages "${_packages}")
    set(${out} "${_packages}" PARENT_SCOPE)
endfunction()

file(STRINGS ${JUCE_MODULES_DIR}/juce_gui_basics/native/x11/juce_linux_X11_Symbols.h _x11_lines
     REGEX "DynamicLibrary")
string(REGEX MATCHALL "lib[A-Za-z0-9]+\\.so\\.[0-9]+" _x11_sonames "${_x11_lines}")
set(_x11_required ${_x11_sonames})
list(FILTER _x11_required INCLUDE REGEX "^lib(X11|Xext)\\.")
set(_x11_optional ${_x11_sonames})
list(FILTER _x11_optional EXCLUDE REGEX "^lib(X11|Xext)\\.")
list(LENGTH _x11_required _x11_required_count)
if(NOT _x11_required_count EQUAL 2)
    message(FATAL_ERROR "Packaging: JUCE's X11 layer no longer names libX11 and libXext (${_x11_sonames})")
endif()
_updater_packages_of("${_x11_required}" CPACK_DEBIAN_PACKAGE_DEPENDS)
_updater_packages_of("${_x11_optional}" CPACK_DEBIAN_PACKAGE_RECOMMENDS)

include(CPack)
