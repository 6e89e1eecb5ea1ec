// startup.cpp - see startup.h.
#include "startup.h"

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
GFX_DRIVER screen_size_only;
}

// Windows has its own in src/platform.
#if !defined(_WIN32)
void keep_freed_memory()
{
#if defined(__GLIBC__)
    // Large blocks come from the heap, not from mappings of their own, and
    // the heap is not trimmed below what a match uses.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}
#endif

int start_headless_library()
{
    if (!system_driver && install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 0;
    set_color_depth(8);
    if (!gfx_driver) {
        // No graphics driver runs headless; a zeroed record with the
        // window's size makes SCREEN_W and SCREEN_H read 640 and 480.
        std::memset(&screen_size_only, 0, sizeof screen_size_only);
        screen_size_only.w = 640;
        screen_size_only.h = 480;
        gfx_driver = &screen_size_only;
    }
    return 1;
}
