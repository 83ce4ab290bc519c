# Installation and the Debian package (./setup.sh package makes build/*.deb).
#
# Everything lies in one folder of its own, /opt/tavik: the programs and,
# beside them as they expect, the application folder (icons, Report/). The
# three settings files the administrator edits (system.ini, DB.udl, Tab.ini)
# are configuration files of the package in /etc/opt/tavik, so that an
# upgrade keeps them as edited; the application folder names them through
# relative links, which also hold in a tree unpacked elsewhere.
set(TAVIK_HOME opt/tavik)
set(TAVIK_SETTINGS etc/opt/tavik)
set(TAVIK_SETTINGS_FILES system.ini DB.udl Tab.ini)

install(TARGETS WKE410 WKR430 WKR410 mkdemodb movebook DESTINATION /${TAVIK_HOME})
install(FILES ${CMAKE_SOURCE_DIR}/app/ICON.ICO ${CMAKE_SOURCE_DIR}/app/tavik-icon-bmp.ico DESTINATION /${TAVIK_HOME})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/reports/ DESTINATION /${TAVIK_HOME}/Report)
set(_links ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${_links})
set(_conffiles "")
foreach(f ${TAVIK_SETTINGS_FILES})
  install(FILES ${CMAKE_SOURCE_DIR}/app/${f} DESTINATION /${TAVIK_SETTINGS})
  file(CREATE_LINK ../../${TAVIK_SETTINGS}/${f} ${_links}/${f} SYMBOLIC)
  install(FILES ${_links}/${f} DESTINATION /${TAVIK_HOME})
  string(APPEND _conffiles "/${TAVIK_SETTINGS}/${f}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/package-control/conffiles ${_conffiles})
# The menu entries start the programs as the package's menu does ("/S").
file(GLOB _desktop ${CMAKE_SOURCE_DIR}/packaging/*.desktop)
install(FILES ${_desktop} DESTINATION /usr/share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tavik.png DESTINATION /usr/share/icons/hicolor/32x32/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavik-books)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TavikBooks <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Japanese double-entry bookkeeping: vouchers, ledger and journal")
set(CPACK_PACKAGE_DESCRIPTION "The voucher entry (振替伝票入力), ledger (元帳照会) and journal (仕訳帳照会)
programs on one book, an SQLite file or a PostgreSQL database, with the
tools mkdemodb and movebook. Installed in /opt/tavik; the settings are in
/etc/opt/tavik.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps, as in Debian's
# own packages; what they start or read besides is named here: LibreOffice
# and pdfunite turn the reports into pages, the IPA fonts stand in for the
# Windows ones, Qt's Japanese translations name its buttons.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libreoffice-calc-nogui | libreoffice-calc, poppler-utils, fonts-ipafont-gothic, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package-control/conffiles)
set(CPACK_STRIP_FILES ON)
include(CPack)
