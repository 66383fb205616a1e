# Install rules: the two programs, their man pages, shell completions and documents.
# `cmake --install build --prefix DIR` (DESTDIR honoured) and the Debian package use them.
include(GNUInstallDirs)

set(keldra_package quorvane)
set(keldra_docdir ${CMAKE_INSTALL_DATADIR}/doc/${keldra_package})

install(TARGETS tarnwick brisola RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The programs are installed stripped, with or without --strip, and without the .comment
# section of the tools' versions: make install, cmake --install and the package alike.
find_program(KELDRA_STRIP NAMES ${CMAKE_STRIP} strip REQUIRED)
install(CODE "
  foreach(program tarnwick brisola)
    set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}${CMAKE_EXECUTABLE_SUFFIX}\")
    execute_process(COMMAND \"${KELDRA_STRIP}\" --strip-all --remove-section=.comment \"\${path}\"
                    RESULT_VARIABLE status)
    if(status)
      message(FATAL_ERROR \"strip \${path}: \${status}\")
    endif()
  endforeach()")
install(FILES man/tarnwick.1 man/brisola.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/keldra.lib.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

# Each shell looks in its own folder; the three take the module names from brisola --list.
foreach(program brisola tarnwick)
  install(FILES completions/quorvane.bash RENAME ${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES completions/${program}.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endforeach()
# zsh: under /usr where Debian's zsh reads the completions of packages, elsewhere
# (/usr/local, a home folder) in site-functions.
install(CODE "
  string(REGEX REPLACE \"/+$\" \"\" keldra_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  if(keldra_prefix STREQUAL \"/usr\")
    set(keldra_zsh vendor-completions)
  else()
    set(keldra_zsh site-functions)
  endif()
  file(INSTALL \"${PROJECT_SOURCE_DIR}/completions/_quorvane\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${keldra_zsh}\")")

# The user's README, made at configure time (again after each change of README.md): what the
# package, make install and the release's tarballs install; and the documents it links to.
set(KELDRA_README_IN ${PROJECT_SOURCE_DIR}/README.md)
set(KELDRA_README_OUT ${CMAKE_BINARY_DIR}/user-readme/README.md)
include(${CMAKE_CURRENT_LIST_DIR}/user-readme.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KELDRA_README_IN})
set(keldra_user_readme ${KELDRA_README_OUT})
install(FILES ${keldra_user_readme} LICENSE DESTINATION ${keldra_docdir})
install(FILES doc/menu.png doc/terminals.md DESTINATION ${keldra_docdir}/doc)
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
