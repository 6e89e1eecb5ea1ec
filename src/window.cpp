// window.cpp - see window.h.
//
// Allegro's X11 driver moves key events into the key array and pushes drawn
// pixels to the X server from a background thread that runs about every
// 10 ms, so a key could wait up to 10 ms before a tick saw it and a frame up
// to 10 ms before it reached the window. The driver exports both steps, each
// taken under the driver's own lock (the same one the background thread
// takes), so they are run here exactly when the game needs them. Anywhere
// else (headless, another driver) they are left to the library.
#include "window.h"

#include <atomic>

#if defined(ALLEGRO_UNIX) && defined(ALLEGRO_WITH_XWINDOWS)
#include <allegro/platform/aintunix.h>
// Exported by the X11 driver beside _xwin_handle_input, but not declared in
// an installed header: flushes the X connection under the driver's lock.
extern "C" void _xwin_flush_buffers(void);
#define ZORVANTS_X11 1
#endif

namespace {

std::atomic<int> closing{0};

// Runs on the library's input thread: only a flag, read by the game's loops.
void note_close_button()
{
    closing = 1;
}
END_OF_FUNCTION(note_close_button)

bool on_x11()
{
#if defined(ZORVANTS_X11)
    // Both calls do nothing of their own accord while no display is open.
    return system_driver && system_driver->id == SYSTEM_XWINDOWS;
#else
    return false;
#endif
}

} // namespace

void set_up_window()
{
    set_window_title("ZORVANTS");
    set_close_button_callback(note_close_button);
}

int close_requested()
{
    return closing.load();
}

void read_keyboard()
{
#if defined(ZORVANTS_X11)
    if (on_x11())
        _xwin_handle_input();
#endif
    poll_keyboard();
}

void show_frame(BITMAP *frame)
{
    blit(frame, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
#if defined(ZORVANTS_X11)
    if (on_x11())
        _xwin_flush_buffers();
#endif
}
