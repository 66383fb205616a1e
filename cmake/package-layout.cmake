# Run by CPack before it builds the package: the staged files in Debian's layout. Man pages
# are compressed with gzip -9n, and the zsh completion goes where Debian's zsh looks for the
# completions of packages (/usr/share/zsh/vendor-completions; site-functions is for /usr/local).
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
