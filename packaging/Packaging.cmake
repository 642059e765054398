# Installation of both programs and their .deb packages (CPack), for scripts/package.sh, which
# configures a Release build with ORIGIN_PACKAGE=ON and runs cpack. Two components: `server`
# (origin-server) and `client` (origin-client).
option(ORIGIN_PACKAGE "Install rules and the .deb packages" OFF)
if(NOT ORIGIN_PACKAGE)
  return()
endif()

include(GNUInstallDirs)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${PROJECT_BINARY_DIR}/packaging)
set(share_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc)

# Manual pages and changelogs as Debian ships them: compressed, without a time stamp.
function(origin_gzip source output)
  add_custom_command(OUTPUT ${output} COMMAND gzip -9nc ${source} > ${output} DEPENDS ${source} VERBATIM)
endfunction()

function(origin_package_docs component package)
  set(VERSION ${PROJECT_VERSION})
  set(PACKAGE ${package})
  configure_file(${packaging}/changelog.in ${generated}/${package}/changelog @ONLY)
  origin_gzip(${generated}/${package}/changelog ${generated}/${package}/changelog.gz)
  install(FILES ${packaging}/copyright ${generated}/${package}/changelog.gz DESTINATION ${share_doc}/${package}
          COMPONENT ${component})
endfunction()

# ---- origin-server
origin_package_docs(server origin-server)
origin_gzip(${packaging}/server/origin-server.8 ${generated}/origin-server.8.gz)
add_custom_target(server_package_files ALL DEPENDS ${generated}/origin-server.8.gz
                                                   ${generated}/origin-server/changelog.gz)
install(TARGETS origin-server RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT server)
install(FILES ${generated}/origin-server.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT server)
# Debian 12 keeps the units of packages in /lib/systemd/system.
install(FILES ${packaging}/server/origin-server.service ${packaging}/server/origin-server@.service
        DESTINATION /lib/systemd/system COMPONENT server)
install(FILES ${packaging}/server/origin-server.conf DESTINATION /etc/origin-server COMPONENT server)
install(FILES ${packaging}/server/nginx-site DESTINATION /etc/nginx/sites-available RENAME origin-server
        COMPONENT server)
install(FILES ${packaging}/server/nginx-proxy.conf DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/origin-server
        COMPONENT server)

# ---- origin-client
if(ORIGIN_BUILD_CLIENT)
  set(app_id org.tavrin.OriginClient)
  origin_package_docs(client origin-client)
  origin_gzip(${packaging}/client/origin-client.1 ${generated}/origin-client.1.gz)
  # The icon at the desktop's sizes, drawn from the logo.
  add_custom_command(OUTPUT ${generated}/icons/hicolor/256x256/apps/origin-client.png
                     COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:draw-assets> --icons
                             ${generated}/icons
                     DEPENDS draw-assets VERBATIM)
  add_custom_target(client_package_files ALL
                    DEPENDS ${generated}/origin-client.1.gz ${generated}/origin-client/changelog.gz
                            ${generated}/icons/hicolor/256x256/apps/origin-client.png)
  install(TARGETS origin-client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
  install(FILES ${generated}/origin-client.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
  install(FILES ${packaging}/client/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications
          COMPONENT client)
  install(FILES ${packaging}/client/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo
          COMPONENT client)
  install(DIRECTORY ${generated}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons COMPONENT client)
endif()

# ---- the packages
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME origin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/dist)
set(CPACK_PACKAGE_CONTACT "Tavrin Chamber of Commerce and Industry <it@chamber.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server)
if(ORIGIN_BUILD_CLIENT)
  list(APPEND CPACK_COMPONENTS_ALL client)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends: the libraries the binaries link (dpkg-shlibdeps), and what they load or read at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME origin-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# iso-codes: the reference lists that `init` loads; adduser: the service's system user.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, iso-codes")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "nginx, postgresql")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA "${packaging}/server/conffiles;${packaging}/server/postinst")
# CPack indents the lines after the synopsis itself.
set(CPACK_DEBIAN_SERVER_DESCRIPTION
   "chamber of commerce's server for certificates of origin
The server of a chamber of commerce and industry to which exporting companies
send their certificates of origin with origin-client, and where the chamber's
officers review, issue and revoke them.
.
It stores its data in SQLite or PostgreSQL, runs as a hardened systemd service
that binds the chamber's port 211 with TLS itself, or as several instances
behind nginx, which terminates TLS (an nginx site is included).")

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME origin-client)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION misc)
# The Arabic fonts, Qt's own Arabic texts and its window-system plugins are loaded at run time; the
# chamber's certificate is checked against the system's certificate store.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "fonts-noto-core, qt6-translations-l10n, qt6-qpa-plugins, ca-certificates")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION
   "prepare certificates of origin and send them to the chamber
The desktop program with which an exporting company prepares its certificates
of origin, in Arabic for Arab countries or in English for the others, and
sends them to its chamber of commerce and industry, where they are signed and
stamped. It reads right to left.
.
This build connects to the chamber at ${ORIGIN_SERVER_HOST}.")
include(CPack)
