// window.h - the game as a desktop window: its title, its close button, and
// keys and frames passed between the window system and the game without
// waiting for the library's background thread.
#ifndef WINDOW_H
#define WINDOW_H

#include <allegro.h>

// Names the window and asks to hear of its close button. Call once the
// graphics mode is set.
void set_up_window();

// 1 once the window's close button has been pressed: the game then leaves,
// ending a running round the way Escape does.
int close_requested();

// Brings key events the window system holds into the key array, then polls
// it: call right before the keys are read.
void read_keyboard();

// Copies a finished frame to the screen and hands it to the window system at
// once.
void show_frame(BITMAP *frame);

#endif
