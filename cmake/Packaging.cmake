# What the Debian package ships beside the programs: the copyright file,
# the changelog, bash completion and the manual pages, compressed as Debian wants them, all
# carrying the one version of the top project() call.
set(KUVO2_MAINTAINER "KUVO2 developers <developers@kuvo2.org>" CACHE STRING
    "Who answers for the package: name and address")
find_program(GZIP_PROGRAM gzip REQUIRED)

set(_generated ${PROJECT_BINARY_DIR}/generated/package)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${_generated}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${_generated}/changelog @ONLY)

# Manual pages: the version goes into the .TH line.
set(_compressed)
foreach(_page kuvo2.1 kuvo2-index.1 kuvo2-table.1)
  set(_source ${PROJECT_SOURCE_DIR}/docs/man/${_page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_source})
  file(READ ${_source} _text)
  string(REPLACE "\"KUVO2\" \"User Commands\"" "\"KUVO2 ${PROJECT_VERSION}\" \"User Commands\"" _text "${_text}")
  file(WRITE ${_generated}/${_page} "${_text}")
  list(APPEND _compressed ${_generated}/${_page}.gz)
endforeach()
list(APPEND _compressed ${_generated}/changelog.gz)

foreach(_file ${_compressed})
  string(REGEX REPLACE "\\.gz$" "" _plain ${_file})
  add_custom_command(OUTPUT ${_file}
                     COMMAND ${GZIP_PROGRAM} -9nc ${_plain} > ${_file}
                     DEPENDS ${_plain}
                     VERBATIM)
endforeach()
add_custom_target(package_docs ALL DEPENDS ${_compressed})

install(FILES ${_generated}/kuvo2.1.gz ${_generated}/kuvo2-index.1.gz ${_generated}/kuvo2-table.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_generated}/copyright ${_generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Bash completion, one file per program, where bash-completion looks for it
# by the command's name.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/kuvo2
              ${PROJECT_SOURCE_DIR}/packaging/bash-completion/kuvo2-index
              ${PROJECT_SOURCE_DIR}/packaging/bash-completion/kuvo2-table
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_PACKAGE_NAME kuvo2)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KUVO2 developers")
set(CPACK_PACKAGE_CONTACT "${KUVO2_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KUVO2_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal browser and editor for dBASE tables and .ntx indexes")
set(CPACK_PACKAGE_DESCRIPTION "KUVO2 shows one dBASE table (a .dbf file with its memo file) as a
full-screen grid in a text terminal, in natural order or in the order of
an .ntx index, and edits it in place alongside other programs that use the
same files under the classic locks, keeping the index up to date. It speaks
Catalan or Spanish. kuvo2-index builds, checks and lists .ntx indexes;
kuvo2-table shows, exports, imports and packs tables.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
