# Run by CPack after it wrote the package: each .deb is unpacked whole (its control files
# too) and built again by dpkg-deb, files owned by root, names sorted, every time clamped to
# SOURCE_DATE_EPOCH when that is set (make release sets it to the time of the last commit).
# Folder modes are set again first: the unpacked folders have the umask's.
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
  execute_process(COMMAND find ${tree} -type d -exec chmod 0755 {} + RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "chmod the folders of ${tree}: ${status}")
  endif()
  file(REMOVE ${package})
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${package}
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "dpkg-deb --build ${tree}: ${status}")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
