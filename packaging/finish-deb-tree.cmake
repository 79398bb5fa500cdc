# SPDX-License-Identifier: MIT
# CPack pre-build script, what dh_strip and dh_compress do in a Debian package
# build: programs without symbols, debugging information or the compiler's
# .comment, and man pages and changelogs gzip-compressed (man(1) reads them
# either way).
file(GLOB_RECURSE files "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS files)
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${file}"
                    COMMAND_ERROR_IS_FATAL ANY)
  elseif(file MATCHES "/share/man/man[1-9]/[^/]+$|/share/doc/[^/]+/changelog$"
         AND NOT file MATCHES "\\.gz$")
    # -n: no name or time stamp, so the same page gives the same package.
    execute_process(COMMAND gzip -9n "${file}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
