# The Windows half of the build, included by the top CMakeLists.txt when
# cross-compiling with cmake/mingw-w64-x86_64.cmake: the game as one windowed
# .exe with its icon and version, and the headless runner as a console .exe.
# ZORVANTS_WINDOWS_ICON names the .ico that scripts/windows.sh makes from the
# art generator's icons.
set(ZORVANTS_WINDOWS_ICON "" CACHE FILEPATH "The game's .ico, built from the generated icons")
if(NOT EXISTS "${ZORVANTS_WINDOWS_ICON}")
  message(FATAL_ERROR "ZORVANTS_WINDOWS_ICON must name the game's .ico (scripts/windows.sh makes it)")
endif()

# No build time inside the programs, so that the same sources give the same
# bytes.
add_link_options(-Wl,--no-insert-timestamp)

configure_file(src/platform/windows.rc.in ${CMAKE_BINARY_DIR}/zorvants.rc @ONLY)
add_executable(zorvants WIN32 src/main.cpp ${CMAKE_BINARY_DIR}/zorvants.rc)
target_link_libraries(zorvants PRIVATE zorvants_core)
set_source_files_properties(${CMAKE_BINARY_DIR}/zorvants.rc PROPERTIES
                            OBJECT_DEPENDS ${ZORVANTS_WINDOWS_ICON})

add_subdirectory(runner)
