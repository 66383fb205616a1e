# Run by CPack after it wrote the package: each .deb is unpacked whole (its control files
# too) and built again by dpkg-deb, files owned by root, names sorted, every time clamped to
# SOURCE_DATE_EPOCH when that is set (make release sets it to the time of the last commit).
# Modes are set again first: the files that the layout script wrote and the unpacked
# folders have the umask's (read for all, written by the owner only, programs run by all).
foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${package}: ${status}")
  endif()
  execute_process(COMMAND chmod -R u+w,go-w,a+rX ${tree} RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "chmod -R ${tree}: ${status}")
  endif()
  file(REMOVE ${package})
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${package}
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "dpkg-deb --build ${tree}: ${status}")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
