// window.h - the game as a desktop window: its title, and keys and frames
// passed between the window system and the game without waiting for the
// library's background thread. The window's close button is one of the
// requests to leave (platform/platform.h, quit_requested).
#ifndef WINDOW_H
#define WINDOW_H

#include <allegro.h>

// Names the window. Call once the graphics mode is set.
void set_up_window();

// Brings key events the window system holds into the key array, then polls
// it: call right before the keys are read.
void read_keyboard();

// Copies a finished frame to the screen and hands it to the window system at
// once.
void show_frame(BITMAP *frame);

#endif
