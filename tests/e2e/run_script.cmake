# Runs one end-to-end script against the real game binary, headless, in a fresh data directory.
# The script passes when the game exits 0; an `expect` that fails stops it with exit code 1.
# The game itself reads the script's "#options: ..." lines (a test scene, a seed), as it does by hand.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${BIN} --headless --data-dir ${WORK}/data --log-file ${WORK}/run.log
                        --dump-state ${WORK}/state.json --script ${SCRIPT}
                WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} exited with ${rc}\n${err}")
endif()
