# The Debian package, built by CPack's DEB generator (scripts/package runs it):
# build/vornixconftool_VERSION_ARCH.deb with the three programs, the desktop entry, the icon, the
# AppStream metainfo, the udev rule and docs/. Its dependencies come from the programs' shared
# libraries (dpkg-shlibdeps).
include_guard(GLOBAL)
include(GNUInstallDirs)

set(VORNIX_PACKAGE_NAME vornixconftool)
set(VORNIX_APP_ID example.vornix.VornixConfTool)
set(VORNIX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${VORNIX_PACKAGE_NAME})

# What the package holds beside the programs. A plain `cmake --install` installs it too.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${VORNIX_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${VORNIX_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${VORNIX_DOC_DIR})
# Debian wants the change log and the manual pages compressed, reproducibly (no name or time
# stamp in the gzip header).
function(vornix_install_gzipped source destination)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/gz/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/gz
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER ${name} target)
  add_custom_target(vornix_gz_${target} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${destination})
endfunction()
vornix_install_gzipped(${CMAKE_CURRENT_LIST_DIR}/changelog ${VORNIX_DOC_DIR})
foreach(program VornixConfTool vornix-conf vornix-devsim)
  if(TARGET ${program})
    vornix_install_gzipped(${CMAKE_CURRENT_LIST_DIR}/man/${program}.1 ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VORNIX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vornix")
set(CPACK_PACKAGE_CONTACT "VornixConfTool developers <conftool@vornix.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure Vornix devices attached as a serial port")
set(CPACK_PACKAGE_DESCRIPTION
  "A desktop tool and a command-line companion that read and change the\n"
  "settings of a battery-powered, motorised Vornix device attached as a\n"
  "serial port, show its battery voltage and firmware revision, and watch\n"
  "its motor current and sensors. A device stand-in on pseudo-terminals is\n"
  "included for trying the tools without a device. The udev rule gives the\n"
  "logged-in user the device's port and keeps ModemManager away from it.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
# Install with prefix /usr into a staging DESTDIR, so the udev rule's choice of folder sees /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: Qt's X11 platform plugin and the SVG
# image plugin the window's pictures and icon are read with.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
# Reload udev's rules after install and removal, and apply them to ports already plugged in.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
