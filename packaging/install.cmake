# Install rules and the Debian package. Under the prefix:
#   bin/               ringdoor, ringindex
#   share/man/man1/    their man pages, compressed
#   share/ringvale/board/   the sample board (the demo's display files,
#                      Zelcolor, ringdoor.cnf, sample.blt)
#   libexec/ringvale/  ringvale-socket-door (a caller on standard input, on
#                      the lowest free node) and ringvale-board (the sample
#                      board put in the board folder and indexed)
#   lib/systemd/system/, lib/sysusers.d/, lib/tmpfiles.d/  the socket units,
#                      the daily check's timer and service (left disabled),
#                      the system user, the board and runtime folders
#   share/doc/ringvale/  copyright, changelog, the sysop's guide, examples/
#                      (an inetd line, a configuration with every setting)
# The board folder and the runtime folder are the system's, whatever the prefix.
include(GNUInstallDirs)

set(RINGVALE_BOARD_DIR /var/lib/ringvale)
set(RINGVALE_RUN_PARENT /run)
set(RINGVALE_MAINTAINER "Ringvale maintainers <maintainers@ringvale.example>" CACHE STRING
    "The package's maintainer")
# Not GNUInstallDirs' LIBDIR: on Debian that is the multiarch library folder,
# and systemd looks in lib/ only.
set(ringvale_systemd_lib lib)
set(ringvale_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/ringvale)

install(TARGETS ringdoor ringindex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages go compressed, with no time stamp in the gzip header (-n) so that
# a rebuild makes the same bytes.
set(ringvale_docs ${CMAKE_BINARY_DIR}/packaging)
foreach(page ringdoor.1 ringindex.1)
  add_custom_command(OUTPUT ${ringvale_docs}/${page}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${ringvale_docs}
                     COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/${page} > ${ringvale_docs}/${page}.gz
                     DEPENDS ${CMAKE_SOURCE_DIR}/docs/${page} VERBATIM)
  list(APPEND ringvale_packed ${ringvale_docs}/${page}.gz)
endforeach()
add_custom_command(OUTPUT ${ringvale_docs}/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${ringvale_docs}
                   COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/debian/changelog > ${ringvale_docs}/changelog.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(ringvale_packed_docs ALL DEPENDS ${ringvale_packed} ${ringvale_docs}/changelog.gz)
install(FILES ${ringvale_docs}/ringdoor.1.gz ${ringvale_docs}/ringindex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/debian/copyright ${ringvale_docs}/changelog.gz docs/guide.md docs/hosts.md
        DESTINATION ${ringvale_doc_dir})
install(FILES data/sample.cnf DESTINATION ${ringvale_doc_dir}/examples)
# The door reads its display files by these names, acdata.a among them.
install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ringvale)

file(GLOB demo_files ${CMAKE_SOURCE_DIR}/data/demo/*)
list(FILTER demo_files EXCLUDE REGEX "/\\.[^/]*$")
install(FILES ${demo_files} data/sample.blt DESTINATION ${CMAKE_INSTALL_DATADIR}/ringvale/board)
install(FILES packaging/sysusers.conf DESTINATION ${ringvale_systemd_lib}/sysusers.d RENAME ringvale.conf)

# The scripts and units name the programs by absolute path, so they are made
# at install time, when the prefix (a --prefix, the package's /usr) is known.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(RINGVALE_BIN_DIR \"\${prefix}/${CMAKE_INSTALL_BINDIR}\")
  set(RINGVALE_HELPER_DIR \"\${prefix}/${CMAKE_INSTALL_LIBEXECDIR}/ringvale\")
  set(RINGVALE_SAMPLE_DIR \"\${prefix}/${CMAKE_INSTALL_DATADIR}/ringvale/board\")
  set(RINGVALE_BOARD_DIR ${RINGVALE_BOARD_DIR})
  set(RINGVALE_RUN_PARENT ${RINGVALE_RUN_PARENT})
  set(RINGVALE_RUN_DIR ${RINGVALE_RUN_PARENT}/ringvale)
  set(to \"\$ENV{DESTDIR}\${prefix}\")
  foreach(made
      \"ringvale-door.socket;${ringvale_systemd_lib}/systemd/system\"
      \"ringvale-door@.service;${ringvale_systemd_lib}/systemd/system\"
      \"ringvale-check.service;${ringvale_systemd_lib}/systemd/system\"
      \"ringvale-check.timer;${ringvale_systemd_lib}/systemd/system\"
      \"tmpfiles.conf;${ringvale_systemd_lib}/tmpfiles.d;ringvale.conf\"
      \"inetd.conf;${ringvale_doc_dir}/examples\")
    list(GET made 0 name)
    list(GET made 1 folder)
    list(LENGTH made parts)
    set(as \${name})
    if(parts GREATER 2)
      list(GET made 2 as)
    endif()
    message(STATUS \"Installing: \${to}/\${folder}/\${as}\")
    configure_file(${CMAKE_SOURCE_DIR}/packaging/\${name}.in \"\${to}/\${folder}/\${as}\" @ONLY)
    file(CHMOD \"\${to}/\${folder}/\${as}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${to}/\${folder}/\${as}\")
  endforeach()
  foreach(script ringvale-socket-door ringvale-board)
    set(out \"\${to}/${CMAKE_INSTALL_LIBEXECDIR}/ringvale/\${script}\")
    message(STATUS \"Installing: \${out}\")
    configure_file(${CMAKE_SOURCE_DIR}/packaging/\${script}.in \"\${out}\" @ONLY)
    file(CHMOD \"\${out}\" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
         WORLD_READ WORLD_EXECUTE)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${out}\")
  endforeach()
")

set(CPACK_PACKAGE_NAME ringvale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${RINGVALE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RINGVALE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "area-code directory door for BBS hosts, and its index builder")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ringdoor lets BBS callers browse a directory of boards by telephone area code;\nringindex turns the board bulletin into the door's listing and index files.\nIt runs under PCBoard-style hosts and hosts that write DOOR32.SYS or DOOR.SYS,\nand comes with a sample board and socket units that serve telnet callers.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The maintainer scripts make the user and the folders with these.
set(ringvale_system_depends
    "systemd | systemd-standalone-sysusers | systemd-sysusers, systemd | systemd-standalone-tmpfiles | systemd-tmpfiles")
# The libraries the programs link are found by dpkg-shlibdeps; without it the
# C and C++ run-times are named by hand.
find_program(RINGVALE_SHLIBDEPS dpkg-shlibdeps)
if(RINGVALE_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ringvale_system_depends}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, ${ringvale_system_depends}")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
