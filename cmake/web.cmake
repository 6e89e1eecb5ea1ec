# The web half of the build, included by the top CMakeLists.txt under
# emscripten's toolchain (the CMake preset "web", which scripts/web.sh
# configures): the game as zorvants.js and zorvants.wasm for the page, the
# page itself (web/index.html, with the datafiles' names and the window's
# size filled in from their owners), and the headless runner for node with
# the datafiles built in. Both programs are linked against the library's
# browser port (web/allegro), which scripts/web.sh builds into
# build-web/allegro.
set(ZORVANTS_WEB_DATA_DIR "" CACHE PATH "The Linux build folder whose datafiles the runner carries")
set(zorvants_web_datafiles "")
foreach(dat ${ZORVANTS_DATAFILE_NAMES})
  if(NOT EXISTS "${ZORVANTS_WEB_DATA_DIR}/${dat}")
    message(FATAL_ERROR "ZORVANTS_WEB_DATA_DIR must hold the Linux build's ${dat} (scripts/web.sh builds it)")
  endif()
  list(APPEND zorvants_web_datafiles ${ZORVANTS_WEB_DATA_DIR}/${dat})
endforeach()

# ASYNCIFY: the game's loops block as written, and each wait hands the page
# back to the browser until the next display frame. Its saved stack must hold
# the deepest wait (a message box inside the round). The C++ library's
# condition variables wait through the port's timers (--wrap).
set(ZORVANTS_WEB_LINK_OPTIONS
  -sASYNCIFY
  -sASYNCIFY_STACK_SIZE=65536
  -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432
  -Wl,--wrap=pthread_cond_wait)

add_executable(zorvants src/main.cpp)
# Online play hashes the confirmed ticks of a round as the runner does
# (zorvants_headless), so that a round played online and its replay in the
# runner can be compared.
target_link_libraries(zorvants PRIVATE zorvants_core zorvants_headless)
target_include_directories(zorvants_platform PRIVATE ${CMAKE_SOURCE_DIR}/runner)
# The page writes the datafiles it fetched into the in-memory file system
# before the game starts.
target_link_options(zorvants PRIVATE ${ZORVANTS_WEB_LINK_OPTIONS}
  -sENVIRONMENT=web
  -sFORCE_FILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=[FS,addRunDependency,removeRunDependency,HEAPU8,UTF8ToString]")
set_target_properties(zorvants PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/game)

# The page, beside the program: the datafiles it fetches (assets.cmake reads
# their names from src/assets.h), the canvas's size until the game opens its
# screen (the window's size in src/startup.h) and the one-file game's name;
# web/make_site.mjs then adds what the Linux build's tools print.
set(zorvants_startup_header ${CMAKE_SOURCE_DIR}/src/startup.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zorvants_startup_header})
file(READ ${zorvants_startup_header} zorvants_startup_text)
foreach(side W H)
  if(NOT zorvants_startup_text MATCHES "constexpr int WINDOW_${side} = ([0-9]+);")
    message(FATAL_ERROR "no WINDOW_${side} found in ${zorvants_startup_header}")
  endif()
  set(ZORVANTS_WINDOW_${side} ${CMAKE_MATCH_1})
endforeach()
string(JOIN " " ZORVANTS_WEB_DATAFILES ${ZORVANTS_DATAFILE_NAMES})
configure_file(web/index.html ${CMAKE_BINARY_DIR}/game/index.html @ONLY)

add_subdirectory(runner)
# The datafiles at the root of its in-memory file system, where it looks.
target_link_options(zorvants-runner PRIVATE ${ZORVANTS_WEB_LINK_OPTIONS}
  -sENVIRONMENT=node)
foreach(dat ${ZORVANTS_DATAFILE_NAMES})
  target_link_options(zorvants-runner PRIVATE "SHELL:--embed-file ${ZORVANTS_WEB_DATA_DIR}/${dat}@/${dat}")
endforeach()
set_property(TARGET zorvants-runner APPEND PROPERTY LINK_DEPENDS ${zorvants_web_datafiles})
set_target_properties(zorvants-runner PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/runner)

# What a rollback costs, under node (benchmarks/rollback_cost.cpp); it reads
# the datafiles from the folder it is started in (the web-native build's).
add_executable(zorvants-rollback-cost benchmarks/rollback_cost.cpp)
target_link_libraries(zorvants-rollback-cost PRIVATE zorvants_headless)
target_link_options(zorvants-rollback-cost PRIVATE ${ZORVANTS_WEB_LINK_OPTIONS}
  -sENVIRONMENT=node -sNODERAWFS=1)
set_target_properties(zorvants-rollback-cost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/runner)
