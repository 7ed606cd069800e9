# What `cmake --install` lays out, and the Debian package made of it (Package.cmake).
# The programs are no commands of their own: the web server runs it under service names
# (wms.cgi...) symlinked to it, so it lives in lib/ogc-cgi, as Debian keeps a package's
# internal programs, not in bin/. Not CMAKE_INSTALL_LIBDIR: under /usr that is the
# multiarch folder of shared libraries.
include(GNUInstallDirs)

set(OGC_PROGRAM_DIR lib/ogc-cgi CACHE STRING "Folder of the installed program, below the prefix")
# Not CMAKE_INSTALL_DOCDIR, which is named after the CMake project (ogc_cgi).
set(OGC_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/ogc-cgi)

# The front and the whole gateway side by side: the front starts ogc-cgi-full from
# its own folder.
install(TARGETS ogc-cgi ogc-cgi-full RUNTIME DESTINATION ${OGC_PROGRAM_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${OGC_DOC_DIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/deploy/apache2.conf
  ${PROJECT_SOURCE_DIR}/deploy/nginx.conf
  ${PROJECT_SOURCE_DIR}/deploy/lighttpd.conf
  ${PROJECT_SOURCE_DIR}/deploy/wms.ini.example
  ${PROJECT_SOURCE_DIR}/deploy/apache2-fastcgi.conf
  ${PROJECT_SOURCE_DIR}/deploy/nginx-fastcgi.conf
  ${PROJECT_SOURCE_DIR}/deploy/lighttpd-fastcgi.conf
  ${PROJECT_SOURCE_DIR}/deploy/ogc-cgi-fastcgi.socket
  ${PROJECT_SOURCE_DIR}/deploy/ogc-cgi-fastcgi.service
  DESTINATION ${OGC_DOC_DIR}/examples)

# `ogc-cgi deploy` copies its settings file from here: /usr/share/doc may be left out
# of an installation, the program's data may not.
install(FILES ${PROJECT_SOURCE_DIR}/deploy/wms.ini.example DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/ogc-cgi)

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
