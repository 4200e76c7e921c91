# Where `cmake --install` puts things (GNUInstallDirs). The host and the framework's shared
# libraries are private to the client: they go into a folder of their own under the library
# folder, with the modules below it, and every installed binary finds its libraries relative
# to itself ($ORIGIN), so that an installed tree works under any prefix or root.
include(GNUInstallDirs)
# The packages install under /usr, where Debian keeps libraries in the architecture's folder
# (lib/x86_64-linux-gnu); GNUInstallDirs names it only in a tree configured for /usr, so it
# is named here for every tree. (CPack would also take a folder right below lib/ for one of
# the system's library folders, and make the package run ldconfig for it.)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(LVX_INSTALL_PRIVATE_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/lvx)
else()
  set(LVX_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/lvx)
endif()
set(LVX_INSTALL_MODULES_DIR ${LVX_INSTALL_PRIVATE_LIBDIR}/modules)
set(LVX_INSTALL_CLIENT_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/lvx-host)
set(LVX_INSTALL_SERVER_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/lvx-appserver)
# The modules folder as the host sees it from the folder it was installed in.
file(RELATIVE_PATH LVX_INSTALLED_MODULES_FROM_BIN /${CMAKE_INSTALL_BINDIR}
     /${LVX_INSTALL_MODULES_DIR})
