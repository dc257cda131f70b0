# Install rules, and the zip archive CPack packs from the Windows build. The
# Debian package is built by debhelper from the same install rules (see
# debian/rules).

include(GNUInstallDirs)

if(WIN32)
  # Everything side by side in one folder, as a zip is unpacked. The texts
  # with Windows line ends, and the README with a UTF-8 byte order mark, so
  # that every Notepad takes it for UTF-8. The README is the one written
  # for Windows users, README-windows.txt, which a test holds to the
  # tool's options and messages (check-windows-readme.cmake).
  # Writes `source` to `target` with CR LF line ends, after `prefix`.
  function(burnstage_windows_text source target prefix)
    file(READ ${source} text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${target} "${prefix}${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endfunction()
  string(ASCII 239 187 191 utf8_byte_order_mark)
  burnstage_windows_text(${PROJECT_SOURCE_DIR}/cmake/README-windows.txt ${CMAKE_BINARY_DIR}/README.txt
                         "${utf8_byte_order_mark}")
  burnstage_windows_text(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt "")
  burnstage_windows_text(${PROJECT_SOURCE_DIR}/examples/stage-this-folder.txt
                         ${CMAKE_BINARY_DIR}/stage-this-folder.txt "")

  install(TARGETS burnstage RUNTIME DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt
                ${CMAKE_BINARY_DIR}/stage-this-folder.txt
          DESTINATION .)

  set(CPACK_PACKAGE_NAME burnstage)
  set(CPACK_PACKAGE_VENDOR "${BURNSTAGE_COPYRIGHT_HOLDER}")
  set(CPACK_PACKAGE_CONTACT "${BURNSTAGE_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stage files for writing to CD")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(windows_architecture x64)
  else()
    set(windows_architecture x86)
  endif()
  set(CPACK_PACKAGE_FILE_NAME
    ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-${windows_architecture})
  # The entries take their times from SOURCE_DATE_EPOCH, or else from the
  # last commit, so that two packings of one commit are equal byte for byte
  # (reproducible-zip.cmake, which needs zip).
  set(CPACK_BURNSTAGE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_BURNSTAGE_STRIP ${CMAKE_STRIP})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/reproducible-zip.cmake)
  include(CPack)
else()
  # A Debian package states its licence in debian/copyright instead, which
  # debhelper installs as the copyright file; the manual page names the
  # file this install has.
  option(BURNSTAGE_INSTALL_LICENSE "Install LICENSE with the documentation" ON)
  if(BURNSTAGE_INSTALL_LICENSE)
    set(BURNSTAGE_INSTALLED_LICENSE ${CMAKE_INSTALL_FULL_DOCDIR}/LICENSE)
  else()
    set(BURNSTAGE_INSTALLED_LICENSE ${CMAKE_INSTALL_FULL_DOCDIR}/copyright)
  endif()
  configure_file(man/burnstage.1.in burnstage.1 @ONLY)
  # The example stages the installed documentation, wherever it was
  # installed, so it runs from any folder.
  configure_file(examples/stage-documentation.txt.in stage-documentation.txt @ONLY)
  install(TARGETS burnstage RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/burnstage.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${CMAKE_BINARY_DIR}/stage-documentation.txt
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  if(BURNSTAGE_INSTALL_LICENSE)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()
