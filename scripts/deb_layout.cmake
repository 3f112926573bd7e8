# Run by CPack on the staged install before it packages it: Debian's games live in /usr/games, so the
# package moves the binary there (the plain install keeps bin/). The game finds its data from either.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT EXISTS "${usr}/bin/swerve")
    message(FATAL_ERROR "deb_layout: no ${usr}/bin/swerve to move to games/")
  endif()
  file(MAKE_DIRECTORY "${usr}/games")
  file(RENAME "${usr}/bin/swerve" "${usr}/games/swerve")
  file(REMOVE_RECURSE "${usr}/bin")
endif()
