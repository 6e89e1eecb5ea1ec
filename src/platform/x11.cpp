// x11.cpp - the game's window on an X server: the library's X11 driver
// hooks run when the game needs them, the message when no display can be
// opened, and the end of the game when the display goes away.
//
// The driver moves key events into the key array and pushes drawn pixels to
// the X server from a background thread that runs about every 10 ms, so a
// key could wait up to 10 ms before a tick saw it and a frame up to 10 ms
// before it reached the window. The driver's own steps take the lock that
// thread takes, so running them here, right before the keys are read and
// right after a frame is copied, is safe. Anywhere else (headless, another
// driver, a library without the hooks) they are left to the library.
#include "platform.h"

#include "library_internals.h"
#include "x11.h"

#include <allegro.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

#if defined(ZORVANTS_HAVE_XWIN_HOOKS)
bool on_x11()
{
    // Both hooks do nothing of their own accord while no display is open.
    return system_driver && system_driver->id == SYSTEM_XWINDOWS;
}
#endif

// Xlib calls this when the connection breaks (the server was killed or the
// session ended) and ends the process once it returns. Its own handler does
// that with exit(), which runs the library's shutdown from the atexit list:
// on the driver's background thread, which holds the driver's lock and is
// the very thread that shutdown waits for, it hangs for good. Nothing can be
// shut down over a dead connection anyway, so the process ends here, before
// any of that runs; the system closes the sound device and the files.
int leave_on_lost_display(Display *)
{
    static const char message[] =
        "zorvants: the connection to the X display was lost; the game ends\n";
    // write(), not stdio: another thread may hold the stream's lock.
    const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    static_cast<void>(written);
    _exit(1);
}

} // namespace

void end_on_lost_display()
{
    XSetIOErrorHandler(leave_on_lost_display);
}

void take_window_input()
{
#if defined(ZORVANTS_HAVE_XWIN_HOOKS)
    if (on_x11())
        _xwin_handle_input();
#endif
}

void push_window_output()
{
#if defined(ZORVANTS_HAVE_XWIN_HOOKS)
    if (on_x11())
        _xwin_flush_buffers();
#endif
}

// With no display (a text console, ssh without X) the library cannot start
// and no box can be shown, so the reason goes to standard error. When its X
// driver cannot open the display the library falls through every system
// driver and leaves no message, so the reason is told from DISPLAY.
void explain_start_failure()
{
    const char *display = std::getenv("DISPLAY");
    if (allegro_error[0] != '\0')
        std::fprintf(stderr, "Unable to initialise Allegro: %s\n", allegro_error);
    else if (system_driver)
        std::fprintf(stderr, "Unable to initialise Allegro: no keyboard or timer driver\n");
    else if (!display || display[0] == '\0')
        std::fprintf(stderr, "Unable to initialise Allegro: no DISPLAY is set; the game needs an "
                             "X display\n");
    else
        std::fprintf(stderr, "Unable to initialise Allegro: cannot open the X display \"%s\"\n",
                     display);
}
