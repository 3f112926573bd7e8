# Installs the build into a fresh prefix and runs the installed game from /, where neither the build nor
# the source tree can be found: it must find its data beside itself. A lone copy of the binary must say
# where it looked, and a --data folder must rescue it.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}): ${err}")
endif()
foreach(f bin/swerve bin/swerve-headless share/swerve/scenes/gameplay.json share/swerve/settings.json share/swerve/art/README.md
          share/applications/swerve.desktop share/icons/hicolor/scalable/apps/swerve.svg
          share/metainfo/swerve.metainfo.xml share/doc/swerve/LICENSE share/doc/swerve/copyright
          share/doc/swerve/fonts-dejavu-core.copyright share/man/man6/swerve.6.gz)
  if(NOT EXISTS ${WORK}/prefix/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
if(EXISTS ${WORK}/prefix/share/swerve/desktop)
  message(FATAL_ERROR "the desktop files belong in share/applications, not in the game's data")
endif()

execute_process(COMMAND ${WORK}/prefix/bin/swerve --headless --frames 10 --data-dir ${WORK}/player
                WORKING_DIRECTORY / RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed game exited with ${rc}\n${err}")
endif()

file(COPY ${WORK}/prefix/bin/swerve DESTINATION ${WORK}/lone)
execute_process(COMMAND ${WORK}/lone/swerve --headless --frames 10 --data-dir ${WORK}/player
                WORKING_DIRECTORY / RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "cannot find the game's data")
  message(FATAL_ERROR "a lone binary exited with ${rc}, saying:\n${err}")
endif()
execute_process(COMMAND ${WORK}/lone/swerve --headless --frames 10 --data-dir ${WORK}/player
                        --data ${WORK}/prefix/share/swerve
                WORKING_DIRECTORY / RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a lone binary given --data exited with ${rc}\n${err}")
endif()
