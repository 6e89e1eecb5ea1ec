// startup.cpp - see startup.h.
#include "startup.h"

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
GFX_DRIVER screen_size_only;
}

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
