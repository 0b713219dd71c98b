# The Debian package `vextor`: the program in /usr/lib/vextor, the starter
# /usr/bin/vextor, the desktop entry, the icon and the shipped program-folder
# files. `cpack -G DEB` in the build folder makes it (scripts/make-medium.sh).

install(TARGETS Vextor RUNTIME DESTINATION lib/vextor)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/res/vextor.sh DESTINATION bin RENAME vextor)
install(FILES ${CMAKE_SOURCE_DIR}/res/vextor.desktop DESTINATION share/applications)
install(FILES ${VEXTOR_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps)
foreach(_png IN LISTS VEXTOR_ICON_PNGS)
  get_filename_component(_dir ${_png} DIRECTORY)
  file(RELATIVE_PATH _rel ${VEXTOR_ICON_DIR} ${_dir})
  install(FILES ${_png} DESTINATION share/icons/hicolor/${_rel})
endforeach()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/res/home/ DESTINATION share/vextor/home)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vextor)
set(CPACK_PACKAGE_VENDOR "Vextor project")
set(CPACK_PACKAGE_CONTACT "Vextor project <vextor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "management tool for a fleet of SIP desk telephones")
set(CPACK_PACKAGE_DESCRIPTION "Vextor keeps a register of the SIP desk telephones on a LAN, shows it as a
sortable, filterable list and maintains the telephones remotely over UDP and
FTP: setting files, firmware, restarts, schedules and a setting-file editor.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxml2, fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# Packing must not build: the package test runs it beside other tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
