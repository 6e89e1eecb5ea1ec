# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which the C++ standard library's threads need). scripts/windows.sh
# uses it for the library and the game alike.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZORVANTS_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORVANTS_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVANTS_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVANTS_MINGW}-windres)

# Libraries and headers come from the cross root and the prefixes the caller
# names in CMAKE_FIND_ROOT_PATH (the library's own build), never from this
# machine's own.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ZORVANTS_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe with the compiler's runtime inside: nothing to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
