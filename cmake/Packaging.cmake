# The Debian package, made by CPack from what `cmake --install` installs (src/CMakeLists.txt):
#
#   cmake --preset release-gcc && cmake --build --preset release-gcc -j2
#   cd build-release-gcc && cpack -G DEB        # vexlink_<version>_<arch>.deb
#
# The package installs under /usr. Its dependencies are the packages of the shared libraries the
# program links (dpkg-shlibdeps, from dpkg-dev): Regina REXX's libregina3, libcurl, SQLite
# (libsqlite3-0, the remote check cache), RE2 (libre2-9, the exclusions), zlib (zlib1g, gzipped
# sitemaps), Qt 6 with the dialog, the C++ runtime. The interpreter's own package, regina-rexx,
# is not one of them: the program runs the macros through the library, and the library has the
# texts of its error messages built in.

set(VEXLINK_PACKAGE_MAINTAINER "Vexlink maintainers <vexlink@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexlink)
set(CPACK_PACKAGE_VENDOR Vexlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VEXLINK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "link checker for the document tree of a web site")
# The long description, in lines as dpkg shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Vexlink walks the directories a web server serves, reads every HTML document"
  "and tests each link: local links against the disk and, when asked, links to"
  "other web servers with HTTP HEAD requests (http and https). It marks every"
  "file that some link reaches, so that orphan files stand out, and writes its"
  "reports through report macros written in REXX. It has a desktop dialog"
  "(Qt 6) and a batch mode for scripts."
  ""
  "The example site, profile and report macros are in"
  "/usr/share/vexlink/examples; run the example on a copy of that folder.")
# Stripped, as Debian ships programs, also from a build with debugging information.
set(CPACK_STRIP_FILES ON)
# Directories the installation makes on its way are 0755 whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_NAME vexlink)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Browse Report opens the report with xdg-open unless the profile names another viewer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
