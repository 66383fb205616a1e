# Install rules: the two programs, their man pages, shell completions and documents.
# `cmake --install build --prefix DIR` (DESTDIR honoured) and the Debian package use them.
include(GNUInstallDirs)

set(keldra_package quorvane)
set(keldra_docdir ${CMAKE_INSTALL_DATADIR}/doc/${keldra_package})

install(TARGETS tarnwick brisola RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/tarnwick.1 man/brisola.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/keldra.lib.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

# Each shell looks in its own folder; the three share one reader of the library.
install(FILES completions/modules.awk DESTINATION ${CMAKE_INSTALL_DATADIR}/${keldra_package})
foreach(program brisola tarnwick)
  install(FILES completions/quorvane.bash RENAME ${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES completions/${program}.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endforeach()
install(FILES completions/_quorvane DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)

install(FILES README.md DESTINATION ${keldra_docdir})
install(FILES examples/keldra.lib DESTINATION ${keldra_docdir}/examples)

# A man page that mandoc warns about fails the tests (a missing mandoc too).
if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
  enable_testing()
  add_test(NAME man_lint
           COMMAND mandoc -T lint -W warning man/tarnwick.1 man/brisola.1 man/keldra.lib.5
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  # Every quoted text comes out of mandoc whole (a word that names a macro would not).
  add_test(NAME man_quotes
           COMMAND tools/check-man man/tarnwick.1 man/brisola.1 man/keldra.lib.5
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endif()
