# The web half of the build, included by the top CMakeLists.txt under
# emscripten's toolchain (the CMake preset "web", which scripts/web.sh
# configures): the game as zorvants.js and zorvants.wasm for the page
# (packaging/web/index.html), and the headless runner for node with the
# datafiles built in. Both are linked against the library's browser port,
# which scripts/web.sh builds into build-web/allegro.
set(ZORVANTS_WEB_DATA_DIR "" CACHE PATH "The Linux build folder whose datafiles the runner carries")
foreach(dat data.dat vexia.dat quillane.dat)
  if(NOT EXISTS "${ZORVANTS_WEB_DATA_DIR}/${dat}")
    message(FATAL_ERROR "ZORVANTS_WEB_DATA_DIR must hold the Linux build's ${dat} (scripts/web.sh builds it)")
  endif()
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
  "-sEXPORTED_RUNTIME_METHODS=[FS,addRunDependency,removeRunDependency]")
set_target_properties(zorvants PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/game)

add_subdirectory(runner)
# The datafiles at the root of its in-memory file system, where it looks.
target_link_options(zorvants-runner PRIVATE ${ZORVANTS_WEB_LINK_OPTIONS}
  -sENVIRONMENT=node
  "SHELL:--embed-file ${ZORVANTS_WEB_DATA_DIR}/data.dat@/data.dat"
  "SHELL:--embed-file ${ZORVANTS_WEB_DATA_DIR}/vexia.dat@/vexia.dat"
  "SHELL:--embed-file ${ZORVANTS_WEB_DATA_DIR}/quillane.dat@/quillane.dat")
set_property(TARGET zorvants-runner APPEND PROPERTY LINK_DEPENDS
  ${ZORVANTS_WEB_DATA_DIR}/data.dat ${ZORVANTS_WEB_DATA_DIR}/vexia.dat
  ${ZORVANTS_WEB_DATA_DIR}/quillane.dat)
set_target_properties(zorvants-runner PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/runner)
