# Install rules and the Debian package: the two programs, their man pages, and
# in share/ringvale a sample board (the demo's display files, Zelcolor, the
# configuration file, the sample bulletin, a configuration with every setting)
# with the socket-activation examples.
include(GNUInstallDirs)

# Where the examples expect the sysop's copy of the sample board.
set(RINGVALE_BOARD_DIR /var/lib/ringvale)

install(TARGETS ringdoor ringindex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/ringdoor.1 docs/ringindex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

file(GLOB demo_files ${CMAKE_SOURCE_DIR}/data/demo/*)
list(FILTER demo_files EXCLUDE REGEX "/\\.[^/]*$")
install(FILES ${demo_files} data/sample.blt data/sample.cnf DESTINATION ${CMAKE_INSTALL_DATADIR}/ringvale)

# The examples name the programs by absolute path, so they are made at
# install time, when the prefix (a --prefix, the package's /usr) is known.
install(CODE "
  set(RINGVALE_BIN_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(RINGVALE_DATA_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/ringvale\")
  set(RINGVALE_BOARD_DIR ${RINGVALE_BOARD_DIR})
  set(out \"\$ENV{DESTDIR}\${RINGVALE_DATA_DIR}\")
  foreach(unit ringvale-door.socket ringvale-door@.service inetd.conf)
    message(STATUS \"Installing: \${out}/examples/\${unit}\")
    configure_file(${CMAKE_SOURCE_DIR}/packaging/\${unit}.in \"\${out}/examples/\${unit}\" @ONLY)
  endforeach()
  message(STATUS \"Installing: \${out}/ringvale-socket-door\")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/ringvale-socket-door.in \"\${out}/ringvale-socket-door\" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
")

set(CPACK_PACKAGE_NAME ringvale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ringvale sysops <sysop@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Area-code directory door for BBS hosts, and its index builder")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ringdoor lets BBS callers browse a directory of boards by telephone area code;\n ringindex turns the board bulletin into the door's listing and index files.\n It runs under PCBoard-style hosts and hosts that write DOOR32.SYS or DOOR.SYS.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries ringdoor links are found by dpkg-shlibdeps; without it the
# C and C++ run-times are named by hand.
find_program(RINGVALE_SHLIBDEPS dpkg-shlibdeps)
if(RINGVALE_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
