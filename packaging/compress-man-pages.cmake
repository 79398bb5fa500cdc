# CPack pre-build script: Debian ships man pages gzip-compressed, and man(1)
# reads them either way.
file(GLOB_RECURSE pages
     "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/man*/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    # -n: no name or time stamp, so the same page gives the same package.
    execute_process(COMMAND gzip -9n "${page}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
