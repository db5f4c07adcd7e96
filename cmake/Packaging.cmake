# Installation ('cmake --install') and the Debian package (CPack DEB,
# scripts/package.sh). Included last, so the desktop's target is known when
# it is built.
#
# Layout: the programs in bin/, everything they carry in share/kalvix/ (the
# programs look for it at ../share/kalvix from their own folder) and the
# staging reader's engine module in lib/kalvix/, the menu entry and the
# icon in the freedesktop places.

install(TARGETS kalvix RUNTIME DESTINATION bin)
if(TARGET kalvix-desktop)
  install(TARGETS kalvix-desktop RUNTIME DESTINATION bin)
endif()

# The engine-side staging reader: copied from here into each data folder's
# engine root (FB/udr), where the embedded engine loads it.
install(TARGETS kalvix_udr LIBRARY DESTINATION lib/kalvix)
# The catalogue travels as its sources: each data folder builds its own
# catalogue file under its own key.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/catalogue/ DESTINATION share/kalvix/catalogue)
# Documents a data folder's "Layouts" receives (the ribbon opens them).
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/Layouts)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/Layouts/ DESTINATION share/kalvix/Layouts)
endif()

set(KALVIX_DESKTOP_ENTRY ${PROJECT_SOURCE_DIR}/gui/resources/kalvix-desktop.desktop)
set(KALVIX_ICON_SVG ${PROJECT_SOURCE_DIR}/gui/resources/icons/kalvix.svg)
set(KALVIX_ICON_PNG ${PROJECT_SOURCE_DIR}/gui/resources/icons/kalvix.png)
if(EXISTS ${KALVIX_DESKTOP_ENTRY})
  install(FILES ${KALVIX_DESKTOP_ENTRY} DESTINATION share/applications)
endif()
if(EXISTS ${KALVIX_ICON_SVG})
  install(FILES ${KALVIX_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps)
endif()
if(EXISTS ${KALVIX_ICON_PNG})
  install(FILES ${KALVIX_ICON_PNG} DESTINATION share/icons/hicolor/256x256/apps)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/kalvix)

# The package test makes the package from this build tree: every program
# it holds must be built first. Installing never builds (scripts/package.sh
# builds before it packs), so a package test never rebuilds the tree under
# the other tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
if(TARGET test_package AND TARGET kalvix-desktop)
  add_dependencies(test_package kalvix-desktop)
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvix)
set(CPACK_PACKAGE_VENDOR "Kalvix")
set(CPACK_PACKAGE_CONTACT "Kalvix <kalvix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "importação de arquivos fiscais (SPED, NF-e, CT-e, SINTEGRA) e consultas de auditoria")
set(CPACK_PACKAGE_DESCRIPTION
    "Kalvix carrega os arquivos fiscais digitais (EFD ICMS/IPI, EFD-Contribuições, ECD, ECF, NF-e, \
CT-e e SINTEGRA) em um banco Firebird embutido e executa um catálogo de consultas de auditoria \
que geram planilhas.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the programs link come from dpkg-shlibdeps (Qt's X11 platform
# plugin comes with libqt6gui6); the ones loaded at run time are named
# here: the Firebird client and the embedded engine (plugins/libEngine12.so,
# intl/ and plugins.conf come with the server core; no server is started).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2 (>= 3.0), firebird3.0-server-core (>= 3.0)")
# Documents and workbooks are opened with the desktop's programs; Wayland
# sessions want Qt's Wayland platform plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
if(TARGET kalvix-desktop)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", qt6-wayland")
  # Qt's own texts (file dialogs, the buttons of message boxes, the menu of
  # text fields) in Portuguese, loaded at start-up.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-translations-l10n")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-calc")
include(CPack)
