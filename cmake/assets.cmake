# The datafile names, read from src/assets.h, the one place they are written:
# ZORVANTS_DATAFILE_NAMES for the build, and assets.list (one name a line) in
# the build folder for the scripts.
set(zorvants_assets_header ${CMAKE_CURRENT_LIST_DIR}/../src/assets.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zorvants_assets_header})
file(READ ${zorvants_assets_header} zorvants_assets_text)
string(REGEX MATCH "datafile_names = {([^}]*)}" zorvants_assets_match "${zorvants_assets_text}")
string(REGEX MATCHALL "\"[^\"]+\"" zorvants_assets_quoted "${CMAKE_MATCH_1}")
string(REPLACE "\"" "" ZORVANTS_DATAFILE_NAMES "${zorvants_assets_quoted}")
if(NOT ZORVANTS_DATAFILE_NAMES)
  message(FATAL_ERROR "no datafile_names found in ${zorvants_assets_header}")
endif()
string(REPLACE ";" "\n" zorvants_assets_lines "${ZORVANTS_DATAFILE_NAMES}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/assets.list CONTENT "${zorvants_assets_lines}\n")
