# The game built to WebAssembly for the browser (and node), without threads. scripts/web configures it:
#   emcmake cmake -S . -B build-web/game -DSWERVE_WEB_PREFIX=... -DSWERVE_WEB_ART_TOOL=... -DSWERVE_WEB_OUT=...
# The libraries come from Debian's source packages, built by scripts/web into SWERVE_WEB_PREFIX; the
# header-only ones are seen there through links to their own folders.
set(SWERVE_WEB_PREFIX "" CACHE PATH "Where scripts/web installed the libraries built for the browser")
set(SWERVE_WEB_ART_TOOL "" CACHE FILEPATH "The host's swerve_web_art, which draws the art into PNGs")
set(SWERVE_WEB_OUT "${CMAKE_BINARY_DIR}/site" CACHE PATH "Where the page goes (index.html, .js, .wasm, .data)")
if(NOT SWERVE_WEB_PREFIX OR NOT EXISTS "${SWERVE_WEB_PREFIX}/lib/libSDL2.a")
  message(FATAL_ERROR "SWERVE_WEB_PREFIX must hold the browser libraries: run scripts/web")
endif()
if(NOT EXISTS "${SWERVE_WEB_ART_TOOL}")
  message(FATAL_ERROR "SWERVE_WEB_ART_TOOL must name the host's swerve_web_art: run scripts/web")
endif()
option(SWERVE_WERROR "Treat warnings as errors" OFF)

set(P ${SWERVE_WEB_PREFIX})
add_library(swerve_web_libs INTERFACE)
# The compatibility headers first: they fill in what the toolchain's C++ library lacks.
target_include_directories(swerve_web_libs SYSTEM INTERFACE ${CMAKE_SOURCE_DIR}/cmake/web-compat ${P}/include ${P}/include/SDL2)
target_compile_definitions(swerve_web_libs INTERFACE FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL SWERVE_BAKED_ART
                           SWERVE_FONT_DIR="/usr/share/fonts")
# The loader and the command line report errors by exceptions inside themselves.
target_compile_options(swerve_web_libs INTERFACE -fwasm-exceptions)
# clang 14 takes the coroutine types from std::experimental whatever std says, and warns that a later
# version will not: this toolchain is that version's predecessor.
target_compile_options(swerve_web_libs INTERFACE -Wno-deprecated-experimental-coroutine)
target_link_libraries(swerve_web_libs INTERFACE ${P}/lib/libSDL2_ttf.a ${P}/lib/libfreetype.a ${P}/lib/libSDL2_image.a
                      ${P}/lib/libSDL2_mixer.a ${P}/lib/libSDL2.a ${P}/lib/libbox2d.a ${P}/lib/libsqlite3.a)

add_library(swerve_warnings INTERFACE)
target_compile_options(swerve_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(SWERVE_WERROR)
  target_compile_options(swerve_warnings INTERFACE -Werror)
endif()

file(GLOB SWERVE_WEB_SRC CONFIGURE_DEPENDS
     src/engine/*.cpp src/sdk/*.cpp src/values/*.cpp src/scene_utils/*.cpp src/input/*.cpp src/driving/*.cpp
     src/flow/*.cpp src/services/*.cpp src/app/*.cpp src/tools/*.cpp src/platform/*.cpp)
# librsvg is not for the browser: the art is drawn on the host, and the page reads the PNGs.
list(REMOVE_ITEM SWERVE_WEB_SRC ${CMAKE_SOURCE_DIR}/src/platform/svg_raster.cpp
     ${CMAKE_SOURCE_DIR}/src/platform/art_textures.cpp ${CMAKE_SOURCE_DIR}/src/platform/web_art_bake.cpp)

add_executable(swerve_web src/main.cpp ${SWERVE_WEB_SRC})
set_source_files_properties(src/engine/trig.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
target_include_directories(swerve_web PRIVATE src)
target_link_libraries(swerve_web PRIVATE swerve_web_libs swerve_warnings)
set_source_files_properties(src/app/version.cpp PROPERTIES COMPILE_DEFINITIONS SWERVE_VERSION="${PROJECT_VERSION}")

# The bundle: scene data and settings, the art drawn on the host, the fonts (with their licences beside
# the page), all under the paths the native program reads them from.
set(SWERVE_WEB_ART ${CMAKE_BINARY_DIR}/art)
file(GLOB_RECURSE SWERVE_ART_SVG CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/art/*.svg)
add_custom_command(OUTPUT ${SWERVE_WEB_ART}/stamp
                   COMMAND ${CMAKE_COMMAND} -E rm -rf ${SWERVE_WEB_ART}
                   COMMAND ${SWERVE_WEB_ART_TOOL} ${CMAKE_SOURCE_DIR}/data ${SWERVE_WEB_ART}
                   COMMAND ${CMAKE_COMMAND} -E touch ${SWERVE_WEB_ART}/stamp
                   DEPENDS ${SWERVE_ART_SVG} ${SWERVE_WEB_ART_TOOL} COMMENT "Drawing the art into PNGs")
add_custom_target(swerve_web_art_png DEPENDS ${SWERVE_WEB_ART}/stamp)
add_dependencies(swerve_web swerve_web_art_png)

set(SWERVE_WEB_FONTS truetype/dejavu/DejaVuSans.ttf truetype/dejavu/DejaVuSans-Bold.ttf
    opentype/league-spartan/LeagueSpartan-Bold.otf opentype/league-spartan/LeagueSpartan-ExtraBold.otf
    truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)
# The fonts cut down to the characters the game can draw (site.py fonts; fontTools from python3-fonttools).
set(SWERVE_WEB_PYTHON /usr/bin/python3 CACHE FILEPATH "Debian's python3, with fontTools")
set(SWERVE_WEB_FONT_DIR ${CMAKE_BINARY_DIR}/fonts)
set(font_files "")
foreach(f ${SWERVE_WEB_FONTS})
  if(NOT EXISTS /usr/share/fonts/${f})
    message(FATAL_ERROR "/usr/share/fonts/${f} is missing: scripts/install-deps run")
  endif()
  list(APPEND font_files /usr/share/fonts/${f})
endforeach()
file(GLOB_RECURSE SWERVE_TEXT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*.json ${CMAKE_SOURCE_DIR}/src/*.cpp
     ${CMAKE_SOURCE_DIR}/src/*.h)
add_custom_command(OUTPUT ${SWERVE_WEB_FONT_DIR}/stamp
                   COMMAND ${CMAKE_COMMAND} -E rm -rf ${SWERVE_WEB_FONT_DIR}
                   COMMAND ${SWERVE_WEB_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/web/site.py fonts ${SWERVE_WEB_FONT_DIR}
                           ${CMAKE_SOURCE_DIR} ${font_files}
                   COMMAND ${CMAKE_COMMAND} -E touch ${SWERVE_WEB_FONT_DIR}/stamp
                   DEPENDS ${font_files} ${SWERVE_TEXT_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/web/site.py
                   COMMENT "Cutting the fonts down to the game's characters")
add_custom_target(swerve_web_fonts DEPENDS ${SWERVE_WEB_FONT_DIR}/stamp)
add_dependencies(swerve_web swerve_web_fonts)

# The core package (index.data, with the code): scenes, settings, the fonts and the art's SVGs with
# their sizes. The pictures themselves come in one package per scale (site.py), so a phone downloads
# one scale; node runs the game headless from the core alone. (SHELL: keeps CMake from merging the
# repeated --preload-file.)
set(preload "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/data/scenes@/data/scenes"
            "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/data/settings.json@/data/settings.json"
            "SHELL:--preload-file ${SWERVE_WEB_ART}/art@/data/art"
            "SHELL:--exclude-file *.png"
            "SHELL:--preload-file ${SWERVE_WEB_FONT_DIR}@/usr/share/fonts"
            "SHELL:--exclude-file stamp")
file(GLOB SWERVE_SCENES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/scenes/*.json)
file(GLOB SWERVE_WEB_PAGE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/web/*)
set_property(TARGET swerve_web APPEND PROPERTY LINK_DEPENDS ${SWERVE_SCENES} ${CMAKE_SOURCE_DIR}/data/settings.json
             ${SWERVE_WEB_ART}/stamp ${SWERVE_WEB_FONT_DIR}/stamp ${SWERVE_WEB_PAGE})

string(JOIN "," exported _main _swerve_web_state _swerve_web_visibility _swerve_web_ready)
target_link_options(swerve_web PRIVATE -fwasm-exceptions
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sTOTAL_STACK=1048576 -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1
  -lidbfs.js -lnodefs.js -sEXPORTED_FUNCTIONS=[${exported}] -sEXPORTED_RUNTIME_METHODS=[ccall,cwrap,FS,callMain]
  # SDL's audio resumes the browser's audio context with these (the list is in a file: its names start with $).
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/cmake/web/library_funcs.json
  --js-library ${CMAKE_SOURCE_DIR}/cmake/web/library_swerve.js
  --pre-js ${CMAKE_SOURCE_DIR}/cmake/web/page.js ${preload})
set_target_properties(swerve_web PROPERTIES OUTPUT_NAME index SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${SWERVE_WEB_OUT}/node)
# The licences beside the page: the game's, the fonts' and every library's built into it, with an index.
file(GLOB SWERVE_WEB_LICENSES ${P}/licenses/*.copyright)
list(APPEND SWERVE_WEB_LICENSES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/docs/licenses/fonts-dejavu-core.copyright
     ${CMAKE_SOURCE_DIR}/docs/licenses/fonts-league-spartan.copyright
     ${CMAKE_SOURCE_DIR}/docs/licenses/fonts-material-design-icons-iconfont.copyright)
set(items "")
foreach(f ${SWERVE_WEB_LICENSES})
  get_filename_component(n ${f} NAME)
  string(APPEND items "  <li><a href=\"${n}\">${n}</a></li>\n")
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/web/licenses.html ${CMAKE_BINARY_DIR}/licenses-index.html @ONLY)
set(SWERVE_WEB_LICENSE_DIR ${CMAKE_BINARY_DIR}/licenses)
# The site (SWERVE_WEB_OUT/site): hashed files, the art packages, the page, the offline worker, the
# manifest and icons, each file beside its .gz and .br (site.py site).
add_custom_command(TARGET swerve_web POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E rm -rf ${SWERVE_WEB_LICENSE_DIR}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${SWERVE_WEB_LICENSE_DIR}
                   COMMAND ${CMAKE_COMMAND} -E copy ${SWERVE_WEB_LICENSES} ${SWERVE_WEB_LICENSE_DIR}/
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/licenses-index.html ${SWERVE_WEB_LICENSE_DIR}/index.html
                   COMMAND ${SWERVE_WEB_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/web/site.py site ${SWERVE_WEB_OUT}/site
                           --node ${SWERVE_WEB_OUT}/node --art ${SWERVE_WEB_ART}/art --web ${CMAKE_SOURCE_DIR}/cmake/web
                           --icon ${CMAKE_SOURCE_DIR}/data/desktop/swerve.svg --licenses ${SWERVE_WEB_LICENSE_DIR}
                           --packager ${EMSCRIPTEN_ROOT_PATH}/tools/file_packager
                   COMMENT "Writing the site")
