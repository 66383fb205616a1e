# Run by CPack before it builds the package: the staged files in Debian's layout. Man pages
# are compressed with gzip -9n, and the zsh completion goes where Debian's zsh looks for the
# completions of packages (/usr/share/zsh/vendor-completions; site-functions is for /usr/local).
# The licence becomes the copyright file in Debian's machine-readable format, the changelog
# of this native package is installed as changelog.gz, and lintian's overrides beside them.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*")
foreach(page ${pages})
  if(NOT page MATCHES "\\.gz$")
    execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE status)
    if(status)
      message(FATAL_ERROR "gzip ${page}: ${status}")
    endif()
  endif()
endforeach()

file(GLOB zsh_folders "${CPACK_TEMPORARY_DIRECTORY}/*/share/zsh/site-functions")
foreach(folder ${zsh_folders})
  get_filename_component(zsh ${folder} DIRECTORY)
  file(RENAME ${folder} ${zsh}/vendor-completions)
endforeach()

file(GLOB docdirs "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/${CPACK_PACKAGE_NAME}")
foreach(docdir ${docdirs})
  file(REMOVE ${docdir}/LICENSE)
  # The licence's own text, from its permission paragraph on: one blank before each line,
  # and " ." for an empty one.
  file(READ ${CPACK_KELDRA_LICENSE} license)
  string(FIND "${license}" "Permission is hereby granted" start)
  string(SUBSTRING "${license}" ${start} -1 license)
  string(STRIP "${license}" license)
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license "${license}")
  set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: 2026 the Quorvane authors
License: Expat
 ${license}
")
  file(WRITE ${docdir}/copyright "${copyright}")

  file(READ ${CPACK_KELDRA_CHANGELOG} changelog)
  string(REPLACE "@MAINTAINER@" "${CPACK_DEBIAN_PACKAGE_MAINTAINER}" changelog "${changelog}")
  string(REPLACE "@VERSION@" "${CPACK_PACKAGE_VERSION}" changelog "${changelog}")
  file(WRITE ${docdir}/changelog "${changelog}")
  execute_process(COMMAND gzip -9nf ${docdir}/changelog RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "gzip ${docdir}/changelog: ${status}")
  endif()

  get_filename_component(share ${docdir} DIRECTORY)
  get_filename_component(share ${share} DIRECTORY)
  file(MAKE_DIRECTORY ${share}/lintian/overrides)
  file(COPY_FILE ${CPACK_KELDRA_LINTIAN_OVERRIDES} ${share}/lintian/overrides/${CPACK_PACKAGE_NAME})
endforeach()
