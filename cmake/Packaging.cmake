# Installation on Linux, and the three packages made from it:
#
#   cmake --install build [--prefix DIR]   the program, its desktop entry,
#                                          AppStream metainfo, icons, manual
#                                          page and documents
#   (cd build && cpack -G DEB)             firmwareupdater_1.0.0_amd64.deb
#   (cd build && cpack -G RPM)             firmwareupdater-1.0.0-1.x86_64.rpm
#   (cd build && cpack -G TGZ)             firmwareupdater-1.0.0-linux-x86_64.tar.gz
#
# The .deb and the .rpm hold the same files under /usr. The archive is a
# folder to run the program from, or to install it from for one user
# (resources/linux/portable): its files are the install component
# "portable", which a plain install leaves out.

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
set(_icon_sizes 16 24 32 48 64 128 256)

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

foreach(_size IN LISTS _icon_sizes)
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
# For lintian, in the .deb only (left out of the .rpm below).
install(FILES ${_linux}/firmwareupdater.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${UPDATER_PACKAGE_NAME})

# --- The portable folder ------------------------------------------------------
set(_portable ${_linux}/portable)
install(TARGETS FirmwareUpdater RUNTIME DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(FILES ${_linux}/firmwareupdater.desktop ${_portable}/README ${_linux}/copyright
        DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(PROGRAMS ${_portable}/install.sh ${_portable}/remove.sh
        DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(FILES ${_linux}/FirmwareUpdater.1 DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
foreach(_size IN LISTS _icon_sizes)
    install(FILES resources/icons/FirmwareUpdater-${_size}.png
            DESTINATION icons/hicolor/${_size}x${_size}/apps RENAME ${UPDATER_PACKAGE_NAME}.png
            COMPONENT portable EXCLUDE_FROM_ALL)
endforeach()
install(FILES resources/FirmwareUpdater.svg
        DESTINATION icons/hicolor/scalable/apps RENAME ${UPDATER_PACKAGE_NAME}.svg
        COMPONENT portable EXCLUDE_FROM_ALL)

# --- What the program needs from the system -----------------------------------
# Besides what it links (read off the program when a package is made), JUCE
# opens X libraries at run time: their names are read from JUCE's sources.
# libX11 and libXext are needed for any window at all; JUCE gets by without
# the others.
file(STRINGS ${JUCE_MODULES_DIR}/juce_gui_basics/native/x11/juce_linux_X11_Symbols.h _x11_lines
     REGEX "DynamicLibrary")
string(REGEX MATCHALL "lib[A-Za-z0-9]+\\.so\\.[0-9]+" _x11_sonames "${_x11_lines}")
list(REMOVE_DUPLICATES _x11_sonames)
set(_x11_required ${_x11_sonames})
list(FILTER _x11_required INCLUDE REGEX "^lib(X11|Xext)\\.")
set(_x11_optional ${_x11_sonames})
list(FILTER _x11_optional EXCLUDE REGEX "^lib(X11|Xext)\\.")
list(LENGTH _x11_required _x11_required_count)
if(NOT _x11_required_count EQUAL 2)
    message(FATAL_ERROR "Packaging: JUCE's X11 layer no longer names libX11 and libXext (${_x11_sonames})")
endif()

# Debian's packages that hold those libraries here.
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
_updater_packages_of("${_x11_required}" UPDATER_DEB_DLOPEN_DEPENDS)
_updater_packages_of("${_x11_optional}" UPDATER_DEB_DLOPEN_RECOMMENDS)

# RPM names a library by its soname, as its own dependency generator does.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_rpm_abi "()(64bit)")
else()
    set(_rpm_abi "")
endif()
list(TRANSFORM _x11_required APPEND "${_rpm_abi}")
list(TRANSFORM _x11_optional APPEND "${_rpm_abi}")
string(REPLACE ";" ", " UPDATER_RPM_DLOPEN_REQUIRES "${_x11_required}")
string(REPLACE ";" ", " UPDATER_RPM_DLOPEN_SUGGESTS "${_x11_optional}")

# --- The packages -------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${UPDATER_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Halvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the Vigilon guitar effects pedal")
set(UPDATER_PACKAGE_DESCRIPTION "FirmwareUpdater carries a firmware image for the Vigilon pedal, built in as
a run of MIDI System Exclusive messages, and sends it message by message,
unchanged and at least 40 ms apart, to the MIDI output port that the user
picks. A progress bar follows the transfer and a help window explains the
procedure. Installers can start the update unattended from the command line.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${UPDATER_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${UPDATER_PACKAGE_DESCRIPTION}")
# Depends is made when the package is (cmake/PackageByGenerator.cmake.in): dpkg-shlibdeps
# on the program as built, the X libraries above, and each library that a
# newer release renamed given with its new name as an alternative.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# JUCE draws text with FreeType from the fonts that fontconfig lists: without
# any, the window shows no text at all. Every desktop has fonts; a minimal
# system gets the commonest.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${UPDATER_DEB_DLOPEN_RECOMMENDS}, fonts-dejavu-core")
# Old name, then the name it has had since the 64-bit time transition
# (Debian 13, Ubuntu 24.04).
set(UPDATER_DEB_RENAMED "libasound2=libasound2t64")

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE GPL-3.0-only)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Multimedia")
set(CPACK_RPM_PACKAGE_URL "${UPDATER_HOMEPAGE}")
set(CPACK_RPM_PACKAGE_SUMMARY "Firmware updater for the Vigilon guitar effects pedal")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${UPDATER_PACKAGE_DESCRIPTION}")
# Requirements by soname: rpmbuild reads what the program links; the X
# libraries that JUCE opens itself are named here.
set(CPACK_RPM_PACKAGE_AUTOREQ ON)
set(CPACK_RPM_PACKAGE_AUTOPROV OFF)
set(CPACK_RPM_PACKAGE_REQUIRES "${UPDATER_RPM_DLOPEN_REQUIRES}")
set(CPACK_RPM_PACKAGE_SUGGESTS "${UPDATER_RPM_DLOPEN_SUGGESTS}")
# The same files as the .deb: no build-id links under /usr/lib.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none\n%define packager ${UPDATER_MAINTAINER}")
set(CPACK_RPM_CHANGELOG_FILE ${_linux}/rpm-changelog)
set(CPACK_RPM_USER_FILELIST "%exclude /usr/share/lintian/overrides/${UPDATER_PACKAGE_NAME}")
# Directories that the system's own packages own, or that the .rpm leaves out.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/lintian /usr/share/lintian/overrides /usr/share/applications /usr/share/metainfo /usr/share/man /usr/share/man/man1 /usr/share/icons
    /usr/share/icons/hicolor /usr/share/icons/hicolor/scalable /usr/share/icons/hicolor/scalable/apps)
foreach(_size IN LISTS _icon_sizes)
    list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
         /usr/share/icons/hicolor/${_size}x${_size} /usr/share/icons/hicolor/${_size}x${_size}/apps)
endforeach()

# The archive: the "portable" component alone, in one folder.
set(UPDATER_ARCHIVE_NAME ${UPDATER_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/PackageByGenerator.cmake.in ${_packaging}/PackageByGenerator.cmake.gen @ONLY)
file(GENERATE OUTPUT ${_packaging}/PackageByGenerator.cmake INPUT ${_packaging}/PackageByGenerator.cmake.gen)
set(CPACK_PROJECT_CONFIG_FILE ${_packaging}/PackageByGenerator.cmake)

include(CPack)
