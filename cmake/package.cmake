# The Debian package (`make deb`, or cpack -G DEB in the build folder): the programs, their
# man pages, shell completions and documents, as cmake/install.cmake installs them under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${keldra_package})
set(CPACK_PACKAGE_VERSION ${keldra_version})
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS batch files from a library of command snippets")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${keldra_package})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(KELDRA_DEB_MAINTAINER "Quorvane maintainers <maintainers@users.noreply.c-seed-b65404d6.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's package is for the architecture its toolchain file names (arm64, armhf);
# a native one for dpkg's own.
if(KELDRA_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KELDRA_DEB_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELDRA_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The programs are linked statically: the package depends on nothing.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# The summary above is the first line of the description, this text the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The module library is one plain text file of reusable DOS command snippets
(modules): a name, a description and up to six command lines a line.
tarnwick shows the first 34 modules in a full-screen menu, lets you mark
modules with Tab and writes their command lines, in marking order, into one
batch file. brisola writes the module named on its command line into
keldra.bat, a batch file that deletes itself after one run.")
# Debian's layout: compressed man pages, zsh completions in vendor-completions, the licence
# as the copyright file, the changelog and lintian's overrides, from these sources.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-layout.cmake)
set(CPACK_KELDRA_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_KELDRA_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set(CPACK_KELDRA_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides)
# The package CPack wrote is built again with dpkg-deb, Debian's own tool, which takes its
# times from SOURCE_DATE_EPOCH: the same files give the same bytes (make release).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-dpkg.cmake)

include(CPack)
