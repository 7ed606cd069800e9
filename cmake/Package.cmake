# The Debian package: `cpack -G DEB` in the build folder (scripts/package does it) gives
# ogc-cgi_<version>_<arch>.deb, version from project(VERSION).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ogc-cgi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ogc-cgi project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CGI gateway in front of a Tessarant map server (WMS, WFS, WMTS)")
set(CPACK_PACKAGE_DESCRIPTION
  "ogc-cgi is started by a web server (Apache, nginx with fcgiwrap, lighttpd) once per\nrequest under a service name such as wms.cgi, forwards the request to a Tessarant\nmap server and relays the answer. Recipes for each web server and an example\nsettings file are in /usr/share/doc/ogc-cgi/examples.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps sees only what the programs are linked with. libcurl is opened with
# dlopen by the managed road, which no tool can see, and with it OpenSSL for TLS; the
# t64 names are the same libraries in Debian 13 and Ubuntu 24.04. The front is linked
# statically with glibc and nettle: scripts/package records their versions in
# Built-Using, so the package is rebuilt when either gets a security update.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 | libcurl4t64, libssl3 | libssl3t64")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "apache2 | nginx | lighttpd")

include(CPack)
