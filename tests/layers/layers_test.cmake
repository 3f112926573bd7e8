# cmake/layers.cmake on small trees, one include each: what a layer may not include fails the check with
# the file and line named; what it may include passes.
#   cmake -DCHECK=<source>/cmake/layers.cmake -DWORK=<scratch folder> -P layers_test.cmake
# Each case: folder|include|the fault's words ("" when the include is allowed).
cmake_minimum_required(VERSION 3.25)
set(cases
  "driving|<SDL.h>|the gameplay layer may not include SDL"
  "flow|<SDL2/SDL_mixer.h>|the gameplay layer may not include SDL"
  "values|\"platform/window.h\"|the gameplay layer may not include \"platform/window.h\""
  "services|\"app/game.h\"|the gameplay layer may not include \"app/game.h\""
  "engine|\"sdk/ads.h\"|the engine layer may not include \"sdk/ads.h\""
  "engine|<SDL.h>|the engine layer may not include SDL"
  "sdk|\"values/Util_GlobalValues.h\"|the sdk layer may not include \"values/Util_GlobalValues.h\""
  "platform|\"app/game.h\"|the platform layer may not include \"app/game.h\""
  "app|\"tools/simulate.h\"|the app layer may not include \"tools/simulate.h\""
  "tools|<SDL.h>|the tools layer may not include SDL"
  "driving|\"flow/GameManager.h\"|driving may not include \"flow/GameManager.h\""
  "flow|\"driving/PlayerController.h\"|"
  "driving|\"engine/object.h\"|"
  "scene_utils|\"values/Util_GlobalValues.h\"|"
  "services|\"sdk/ads.h\"|"
  "platform|<SDL_ttf.h>|"
  "app|<SDL.h>|"
  "app|\"platform/window.h\"|"
  "tools|\"app/game.h\"|"
  "driving|<box2d/box2d.h>|")

set(failed 0)
set(i 0)
foreach(c IN LISTS cases)
  math(EXPR i "${i} + 1")
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 dir)
  list(GET parts 1 inc)
  list(LENGTH parts n)
  set(want "")
  if(n GREATER 2)
    list(GET parts 2 want)
  endif()
  set(root ${WORK}/case${i}/src)
  file(REMOVE_RECURSE ${WORK}/case${i})
  file(WRITE ${root}/${dir}/probe.cpp "// case ${i}\n#include ${inc}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " out "${out}") # message() wraps its lines
  if(want)
    string(FIND "${out}" "src/${dir}/probe.cpp:2: ${want}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${dir} including ${inc}: wanted the check to fail with \"${want}\" at line 2; rc ${rc}: ${out}")
      set(failed 1)
    endif()
  elseif(NOT rc EQUAL 0)
    message(SEND_ERROR "${dir} including ${inc}: wanted the check to pass; rc ${rc}: ${out}")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "layers: cases failed")
endif()
message(STATUS "layers: ${i} cases as wanted")
