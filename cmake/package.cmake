# The application as the desktop installs it, the Linux form of the application's bundle:
# `cmake --install` puts the program, its desktop entry and its icons under the prefix, and
# `cpack -G DEB` makes the Debian package of the same files.
include(GNUInstallDirs)

set(TAVLO_PRODUCT_NAME "Tavlo")
set(TAVLO_PACKAGE_NAME "tavlo-app")
set(TAVLO_DESCRIPTION "Tavlo: l'app dei moduli AI per le aziende clienti")

# The program (never the test build), and its desktop entry: the desktop matches the windows to it by
# their class ("Tavlo", StartupWMClass) and hands it the deep-link addresses (MimeType).
install(TARGETS tavlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/studio.tavlo.desktop.in ${CMAKE_BINARY_DIR}/${TAVLO_IDENTIFIER}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${TAVLO_IDENTIFIER}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icons at the sizes the icon set names: 32 x 32, 128 x 128, and 128 x 128 at scale 2 (256 pixels).
foreach(icon 32x32 128x128 128x128@2)
  string(REPLACE "@2" "@2x" file ${icon})
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${icon}/apps
          RENAME ${TAVLO_IDENTIFIER}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TAVLO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${TAVLO_PUBLISHER})
set(CPACK_PACKAGE_CONTACT "${TAVLO_PUBLISHER} <info@${TAVLO_PRODUCT_DOMAIN}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${TAVLO_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${TAVLO_PRODUCT_DOMAIN}")
# The libraries' packages as dpkg-shlibdeps finds them, and a Chromium-family browser for the web view.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium | google-chrome-stable | microsoft-edge-stable | brave-browser, xdg-utils")
# The Archivio's sync between computers runs on Syncthing; the archive works without it, so apt installs it
# beside the application by default and a user may leave it out.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "syncthing")
# The package alone carries the marker that `app|bundle_type` reports; `cmake --install` does not.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-marker.cmake)
include(CPack)
