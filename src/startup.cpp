// startup.cpp - see startup.h.
#include "startup.h"

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
GFX_DRIVER screen_size_only;
}

int start_library()
{
    return allegro_init() == 0;
}

int open_game_window()
{
    set_color_depth(8);
    return set_gfx_mode(GFX_AUTODETECT_WINDOWED, WINDOW_W, WINDOW_H, 0, 0) == 0;
}

int start_headless_library()
{
    if (!system_driver && install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 0;
    set_color_depth(8);
    if (!gfx_driver) {
        // No graphics driver runs headless; a zeroed record with the
        // window's size makes SCREEN_W and SCREEN_H read it.
        std::memset(&screen_size_only, 0, sizeof screen_size_only);
        screen_size_only.w = WINDOW_W;
        screen_size_only.h = WINDOW_H;
        gfx_driver = &screen_size_only;
    }
    return 1;
}
