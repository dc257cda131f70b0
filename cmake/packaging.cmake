# Install rules and the packages CPack builds from them: a Debian package
# from the Linux build, a zip archive from the Windows build.

include(GNUInstallDirs)

if(WIN32)
  # Everything side by side in one folder, as a zip is unpacked. The README
  # as text that Notepad shows with its line breaks.
  set(readme_text ${CMAKE_BINARY_DIR}/README.txt)
  file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE ${readme_text} "${readme}")
  file(READ ${PROJECT_SOURCE_DIR}/examples/stage-sources.txt example)
  string(REPLACE "\n" "\r\n" example "${example}")
  file(WRITE ${CMAKE_BINARY_DIR}/stage-sources.txt "${example}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/examples/stage-sources.txt)

  install(TARGETS burnstage RUNTIME DESTINATION .)
  install(FILES ${readme_text} ${CMAKE_BINARY_DIR}/stage-sources.txt DESTINATION .)
else()
  configure_file(man/burnstage.1.in burnstage.1 @ONLY)
  install(TARGETS burnstage RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/burnstage.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md examples/stage-sources.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME burnstage)
set(CPACK_PACKAGE_VENDOR "the Burnstage developers")
set(CPACK_PACKAGE_CONTACT "Burnstage maintainers <maintainers@burnstage.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stage files for writing to CD")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(windows_architecture x64)
  else()
    set(windows_architecture x86)
  endif()
  set(CPACK_PACKAGE_FILE_NAME
    ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-${windows_architecture})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The summary above is the first line of the package's description.
  set(CPACK_PACKAGE_DESCRIPTION "Burnstage reads a command file whose lines each copy the files of a folder
that match a pattern, or the whole tree below it, into a subfolder of the
user's CD staging folder. It never overwrites, keeps modification times
and permission bits, and stops at the first error with one clear report.
It writes no CD itself: burn the staging folder with xorriso, for example.")
  # A Debian package compresses its manual page and carries a copyright
  # file and a changelog; cmake --install leaves the page as it is.
  configure_file(packaging/changelog.in debian-changelog @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian-package-files.cmake)
  set(CPACK_BURNSTAGE_COPYRIGHT ${PROJECT_SOURCE_DIR}/packaging/copyright)
  set(CPACK_BURNSTAGE_CHANGELOG ${CMAKE_BINARY_DIR}/debian-changelog)
  set(CPACK_BURNSTAGE_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_BURNSTAGE_MANDIR ${CMAKE_INSTALL_MANDIR})
endif()

include(CPack)
