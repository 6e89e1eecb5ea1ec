# What differs by operating system: one set of files per system in
# src/platform/, all behind platform.h, built into zorvants_platform. Included
# from the top-level CMakeLists.txt after the library is found, and by the
# fuzzer's own build, so that it loads datafiles as the game does.

# The library internals the game reaches for (library_internals.h). Each is
# checked against the library as installed; where one is missing the game
# builds without it and loses only what it gives.
include(CheckCXXSourceCompiles)
include(CheckSymbolExists)
set(CMAKE_REQUIRED_LIBRARIES PkgConfig::ALLEGRO)
set(CMAKE_REQUIRED_QUIET ON)
check_symbol_exists(ALLEGRO_WITH_XWINDOWS "allegro.h" ZORVANTS_ALLEGRO_X11)
check_cxx_source_compiles("
#include <allegro.h>
extern \"C\" void _xwin_handle_input(void);
extern \"C\" void _xwin_flush_buffers(void);
int main() { return (&_xwin_handle_input != nullptr) + (&_xwin_flush_buffers != nullptr); }
" ZORVANTS_XWIN_HOOKS_LINK)
check_cxx_source_compiles("
#include <allegro.h>
#include <allegro/internal/aintern.h>
int main() { return _datafile_type[0].type + MAX_DATAFILE_TYPES; }
" ZORVANTS_HAVE_DATAFILE_TYPE)
check_cxx_source_compiles("
#include <allegro.h>
#include <allegro/internal/aintern.h>
int main() { return _drawing_mode == DRAW_MODE_SOLID; }
" ZORVANTS_HAVE_DRAWING_MODE)
unset(CMAKE_REQUIRED_LIBRARIES)
unset(CMAKE_REQUIRED_QUIET)

if(ZORVANTS_ALLEGRO_X11 AND ZORVANTS_XWIN_HOOKS_LINK)
  set(ZORVANTS_HAVE_XWIN_HOOKS ON)
  message(STATUS "Allegro's X11 input and flush hooks: found; keys and frames pass at once")
else()
  set(ZORVANTS_HAVE_XWIN_HOOKS OFF)
  # Only the X11 build has such a pass to wait for; Windows and the browser
  # hand keys and frames over in their own platform files.
  if(NOT WIN32 AND NOT EMSCRIPTEN)
    message(STATUS "Allegro's X11 input and flush hooks: NOT found (X11 driver built in: "
                   "${ZORVANTS_ALLEGRO_X11}); keys and frames wait for the library's own 10 ms pass")
  endif()
endif()
if(ZORVANTS_HAVE_DRAWING_MODE)
  message(STATUS "Allegro's drawing mode: found; solid lines are drawn without a call per pixel")
else()
  message(STATUS "Allegro's drawing mode: NOT found; every line is drawn by the library's line")
endif()
if(ZORVANTS_HAVE_DATAFILE_TYPE)
  message(STATUS "Allegro's datafile loader table: found; datafiles load from the bytes checked")
else()
  message(STATUS "Allegro's datafile loader table: NOT found; datafiles are checked, then read "
                 "again by the library's load_datafile")
endif()

if(WIN32)
  add_library(zorvants_platform STATIC
    ${CMAKE_CURRENT_LIST_DIR}/joystick.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows.cpp)
elseif(EMSCRIPTEN)
  # A web page, on the library's browser port (web/allegro); the page
  # carries online play.
  add_library(zorvants_platform STATIC
    ${CMAKE_CURRENT_LIST_DIR}/posix_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/web.cpp
    ${CMAKE_CURRENT_LIST_DIR}/web_online.cpp
    ${CMAKE_CURRENT_LIST_DIR}/web_replay.cpp)
else()
  pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
  find_package(X11 REQUIRED)
  add_library(zorvants_platform STATIC
    ${CMAKE_CURRENT_LIST_DIR}/alsa.cpp
    ${CMAKE_CURRENT_LIST_DIR}/joystick.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x11.cpp)
  target_link_libraries(zorvants_platform PRIVATE PkgConfig::ALSA X11::X11)
endif()
target_link_libraries(zorvants_platform PUBLIC PkgConfig::ALLEGRO)
target_include_directories(zorvants_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
if(ZORVANTS_HAVE_XWIN_HOOKS)
  target_compile_definitions(zorvants_platform PRIVATE ZORVANTS_HAVE_XWIN_HOOKS)
endif()
if(ZORVANTS_HAVE_DATAFILE_TYPE)
  # Read by src/datafile.cpp, which links this library.
  target_compile_definitions(zorvants_platform PUBLIC ZORVANTS_HAVE_DATAFILE_TYPE)
endif()
if(ZORVANTS_HAVE_DRAWING_MODE)
  # Read by src/lines.cpp, which links this library.
  target_compile_definitions(zorvants_platform PUBLIC ZORVANTS_HAVE_DRAWING_MODE)
endif()

# The tools' own verbs (tools.h): the runner links them, the game does not.
if(WIN32)
  add_library(zorvants_tool_platform STATIC ${CMAKE_CURRENT_LIST_DIR}/tools_windows.cpp)
else()
  add_library(zorvants_tool_platform STATIC ${CMAKE_CURRENT_LIST_DIR}/tools_posix.cpp)
endif()
target_include_directories(zorvants_tool_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
