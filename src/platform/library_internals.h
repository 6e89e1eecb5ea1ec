// library_internals.h - the library's own internal symbols that the game
// reaches for, declared in this one place. The library builds the game is
// made with export them, but they are no part of its documented interface,
// so the build checks for each (platform.cmake) and the game works without
// any of them, losing only what that one gives.
#ifndef LIBRARY_INTERNALS_H
#define LIBRARY_INTERNALS_H

#include <allegro.h>

#if defined(ZORVANTS_HAVE_XWIN_HOOKS)
// The X11 driver's two steps that its background thread runs about every
// 10 ms, each under the driver's own lock: move the key events the X server
// sent into the key array, and flush the connection (XSync). The first is
// declared in an internal header, the second in none.
extern "C" void _xwin_handle_input(void);
extern "C" void _xwin_flush_buffers(void);
#endif

#if defined(ZORVANTS_HAVE_DATAFILE_TYPE)
// The table of object loaders that load_datafile looks a type up in
// (_datafile_type, MAX_DATAFILE_TYPES).
#include <allegro/internal/aintern.h>
#endif

#if defined(ZORVANTS_HAVE_DRAWING_MODE)
// The current drawing mode (_drawing_mode), which drawing_mode() sets and no
// public call reads.
#include <allegro/internal/aintern.h>
#endif

// 1 when the library draws solid, as it does until drawing_mode() says
// otherwise; 0 in any other mode, and where the mode cannot be read, so that
// the caller leaves the drawing to the library.
inline int library_draws_solid()
{
#if defined(ZORVANTS_HAVE_DRAWING_MODE)
    return _drawing_mode == DRAW_MODE_SOLID;
#else
    return 0;
#endif
}

#endif
