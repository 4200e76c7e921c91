# Install rules and the two Debian packages (CPack): "client" is lvx-host with the framework's
# shared libraries, the screen module, a desktop entry and its icon; "server" is lvx-appserver
# with its systemd unit, configuration file and maintainer scripts. `./package` builds both.

# The system places a Debian package needs. They are absolute on purpose: under a prefix such
# as /usr, a relative etc/ would be /usr/etc. Override them for an install into a home folder.
set(LVX_CONFDIR /etc/lvx CACHE PATH "Folder of the application server's configuration file")
set(LVX_SYSTEMD_UNITDIR /lib/systemd/system CACHE PATH "Folder of the systemd unit")

# Both programs' --version: the version the packages carry.
target_compile_definitions(lvx_host_setup PRIVATE LVX_VERSION="${PROJECT_VERSION}")
target_compile_definitions(lvx-appserver PRIVATE LVX_VERSION="${PROJECT_VERSION}")

# The client package; the host and the libraries find what they link relative to themselves.
set(lvx_private_libraries lvx_ui lvx_qt lvx_config lvx_services lvx_net lvx_net_tls lvx_db
    lvx_components lvx_base)
file(RELATIVE_PATH lvx_bin_to_libs /${CMAKE_INSTALL_BINDIR} /${LVX_INSTALL_PRIVATE_LIBDIR})
set_target_properties(lvx-host PROPERTIES INSTALL_RPATH "$ORIGIN/${lvx_bin_to_libs}")
set_target_properties(${lvx_private_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(Pkg_Lvx47520 PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS lvx-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(TARGETS ${lvx_private_libraries}
        LIBRARY DESTINATION ${LVX_INSTALL_PRIVATE_LIBDIR} PERMISSIONS OWNER_READ OWNER_WRITE
                GROUP_READ WORLD_READ COMPONENT client)
install(TARGETS Pkg_Lvx47520
        LIBRARY DESTINATION ${LVX_INSTALL_MODULES_DIR} PERMISSIONS OWNER_READ OWNER_WRITE
                GROUP_READ WORLD_READ COMPONENT client)
install(FILES packaging/lvx-host.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications
        COMPONENT client)
install(FILES packaging/lvx-host.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps COMPONENT client)
install(FILES README.md docs/architecture.md docs/screen.md docs/host.md docs/framework.md
              docs/form-definition.md docs/accessibility.md
        DESTINATION ${LVX_INSTALL_CLIENT_DOCDIR} COMPONENT client)
install(DIRECTORY docs/screenshots DESTINATION ${LVX_INSTALL_CLIENT_DOCDIR} COMPONENT client)

# The server package: the program, its unit, its configuration and its notes.
install(TARGETS lvx-appserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES packaging/lvx-appserver.service DESTINATION ${LVX_SYSTEMD_UNITDIR}
        COMPONENT server)
install(FILES packaging/appserver.conf DESTINATION ${LVX_CONFDIR} COMPONENT server)
file(GLOB lvx_server_docs LIST_DIRECTORIES false ${PROJECT_SOURCE_DIR}/docs/protocol.md
     ${PROJECT_SOURCE_DIR}/docs/database.md ${PROJECT_SOURCE_DIR}/docs/deployment.md
     ${PROJECT_SOURCE_DIR}/docs/reliability.md)
install(FILES ${lvx_server_docs} DESTINATION ${LVX_INSTALL_SERVER_DOCDIR} COMPONENT server)

# The manual pages are dated by the release in the changelog, so that a rebuild makes the
# same pages.
find_program(LVX_SCDOC scdoc REQUIRED)
file(STRINGS packaging/changelog.in lvx_release_line REGEX "^ -- ")
string(REGEX REPLACE "^ -- [^>]*>  " "" lvx_release_date "${lvx_release_line}")
execute_process(COMMAND date -d "${lvx_release_date}" +%s OUTPUT_VARIABLE lvx_release_epoch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# Debian wants a copyright file and a compressed changelog in each package's doc folder, and
# a manual page for each program.
set(lvx_manual_pages)
foreach(package lvx-host lvx-appserver)
  if(package STREQUAL lvx-host)
    set(component client)
  else()
    set(component server)
  endif()
  set(LVX_PACKAGE ${package})
  configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian
                 @ONLY)
  execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian
                  COMMAND_ERROR_IS_FATAL ANY)
  install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})

  set(source ${PROJECT_SOURCE_DIR}/packaging/man/${package}.1.scd)
  set(page ${CMAKE_BINARY_DIR}/packaging/${package}/${package}.1.gz)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${lvx_release_epoch}
            sh -c "\"$1\" < \"$2\" | gzip -9n > \"$3\"" sh ${LVX_SCDOC} ${source} ${page}
    DEPENDS ${source} VERBATIM)
  list(APPEND lvx_manual_pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()
add_custom_target(lvx-manual-pages ALL DEPENDS ${lvx_manual_pages})

# Everything built that the packages hold; scripts/package.sh builds this alone.
add_custom_target(lvx-package-contents)
add_dependencies(lvx-package-contents lvx-host Pkg_Lvx47520 lvx-appserver lvx-manual-pages)

# The values go into CPack's configuration as they are: quotes in a description stay quotes.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Lvx")
set(CPACK_PACKAGE_CONTACT "Equipe Lvx <suporte@lvx.example>")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/lib ${CMAKE_BINARY_DIR}/bin/modules)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME lvx-host)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION x11)
# Qt loads these as plug-ins, which the library dependencies do not show.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6svg6")
# Without Qt's translations its own dialogs (files, printing) show in English.
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "libqt6sql6-psql, qt6-translations-l10n")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "Accounting client: MDI host with the average-cost closing screen
lvx-host is the desktop client of the Lvx accounting system. It loads screen
modules on demand; this package ships the module Pkg_Lvx47520, the screen
\"Fechamento de Custo Médio Contábil\", which shows the monthly closing of the
accounting average cost per product and generates or cancels the month's
accounting batch on an lvx-appserver.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME lvx-appserver)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/server/postinst ${PROJECT_SOURCE_DIR}/packaging/server/prerm
    ${PROJECT_SOURCE_DIR}/packaging/server/postrm ${PROJECT_SOURCE_DIR}/packaging/server/conffiles)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "Accounting application server for the average-cost closing
lvx-appserver computes the monthly average-cost closings and writes the
accounting batches for the lvx-host client, over JSON-RPC on HTTP. It keeps
no state between calls, so several servers can share one PostgreSQL
database behind a load balancer; a single machine can use SQLite. The
package runs it as a systemd service under its own system user, reading
its database and token file from /etc/lvx/appserver.conf.")
include(CPack)
