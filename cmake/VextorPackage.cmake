# The Debian package `vextor`: the program in /usr/lib/vextor, the starter
# /usr/bin/vextor, the desktop entry, the icon and the shipped program-folder
# files. `cpack -G DEB` in the build folder makes it (scripts/make-medium.sh).

install(TARGETS Vextor RUNTIME DESTINATION lib/vextor)
# When stripped for the package, also without the compilers' version notes, as
# Debian's own strip step leaves a program.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/vextor/Vextor\")
    endif()")
endif()
install(PROGRAMS ${CMAKE_SOURCE_DIR}/res/vextor.sh DESTINATION bin RENAME vextor)
install(FILES ${CMAKE_SOURCE_DIR}/res/vextor.desktop DESTINATION share/applications)
install(FILES ${VEXTOR_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps)
foreach(_png IN LISTS VEXTOR_ICON_PNGS)
  get_filename_component(_dir ${_png} DIRECTORY)
  file(RELATIVE_PATH _rel ${VEXTOR_ICON_DIR} ${_dir})
  install(FILES ${_png} DESTINATION share/icons/hicolor/${_rel})
endforeach()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/res/home/ DESTINATION share/vextor/home)

# Debian's documents of the package (res/package): the manual page vextor(1)
# from its roff source with the version filled in, the changelog (both
# compressed as Debian wants them: gzip -9, no name or time stamp), the
# copyright file and README.Debian.
set(_pkg_src ${CMAKE_SOURCE_DIR}/res/package)
set(_pkg_out ${CMAKE_BINARY_DIR}/package)
configure_file(${_pkg_src}/vextor.1.in ${_pkg_out}/vextor.1 @ONLY)
configure_file(${_pkg_src}/changelog ${_pkg_out}/changelog COPYONLY)
foreach(_doc vextor.1 changelog)
  add_custom_command(OUTPUT ${_pkg_out}/${_doc}.gz
    COMMAND gzip -9nkf ${_pkg_out}/${_doc}
    DEPENDS ${_pkg_out}/${_doc}
    VERBATIM)
endforeach()
add_custom_target(vextor_package_docs ALL DEPENDS ${_pkg_out}/vextor.1.gz ${_pkg_out}/changelog.gz)
install(FILES ${_pkg_out}/vextor.1.gz DESTINATION share/man/man1)
install(FILES ${_pkg_out}/changelog.gz ${_pkg_src}/copyright ${_pkg_src}/README.Debian DESTINATION share/doc/vextor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vextor)
set(CPACK_PACKAGE_VENDOR "Vextor project")
set(CPACK_PACKAGE_CONTACT "Vextor maintainers <maintainers@users.noreply.c-seed-b0b03502.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "management tool for a fleet of SIP desk telephones")
set(CPACK_PACKAGE_DESCRIPTION "Vextor keeps a register of the SIP desk telephones on a LAN, shows it as a
sortable, filterable list and maintains the telephones remotely over UDP and
FTP: setting files, firmware, restarts, schedules and a setting-file editor.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libxml2 comes with the shared-library dependencies, once.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# The extras' keyring reaches the desktop's Secret Service through libsecret.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libsecret-1-0, gnome-keyring")
# Packing must not build: the package test runs it beside other tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
