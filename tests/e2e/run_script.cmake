# Runs one end-to-end script against the real game binary, headless, in a fresh data directory.
# The script passes when the game exits 0; an `expect` that fails stops it with exit code 2.
# A line "#options: ..." in the script adds command-line options (a test scene, a seed).
# New variable-reference rules: under the old ones "@DATA@" below would itself be expanded.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(STRINGS ${SCRIPT} opt_lines REGEX "^#options:")
set(extra "")
foreach(l ${opt_lines})
  string(REGEX REPLACE "^#options:[ ]*" "" o "${l}")
  string(REPLACE "@DATA@" "${DATA}" o "${o}")
  separate_arguments(o)
  list(APPEND extra ${o})
endforeach()
execute_process(COMMAND ${BIN} --headless --data-dir ${WORK}/data --log-file ${WORK}/run.log
                        --dump-state ${WORK}/state.json --script ${SCRIPT} ${extra}
                WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} exited with ${rc}\n${err}")
endif()
