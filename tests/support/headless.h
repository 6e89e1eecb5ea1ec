// headless.h - brings Allegro up with no display for unit tests: memory
// bitmaps, datafiles, fixed and float maths, and a 640x480 screen size so
// code that reads SCREEN_W and SCREEN_H sees the game's window.
#ifndef HEADLESS_H
#define HEADLESS_H

#include <allegro.h>

// Safe to call from every test; the library is started once per process.
void start_headless_allegro();

// A timer driver for tests of code that installs timer callbacks: the library
// hands it the callbacks (there is no timer headless), and the test calls
// them itself, from any thread, as the library's timer thread would.
// install_test_timer puts it in place; remove_test_timer takes it away with
// whatever is still installed.
void install_test_timer();
void remove_test_timer();

// Calls, once, every callback installed at `speed` (in the library's timer
// units, BPS_TO_TIMER(60) for a 60 Hz one): what the timer thread does each
// time that period passes. Returns how many it called.
int fire_test_timers(long speed);

// A palette with every index distinct, for tests that compare colours.
void make_test_palette(PALETTE pal);

// An 8-bit memory strip of `frames` 150x150 cells, each filled with colour
// `first_colour + frame`, so a test can tell which frame was drawn.
BITMAP *make_test_strip(int frames, int first_colour);

// A character datafile built in memory: nine strips in animation order, each
// with the frame count of its animation. Free with free_test_datafile.
DATAFILE *make_test_character_datafile();
void free_test_datafile(DATAFILE *dat);

// A stand-in for data.dat built in memory: a background, the library's own
// font, a title and a test palette at 0 to 3, ended as a loaded datafile is.
struct TEST_DATA_DAT {
    PALETTE palette;
    DATAFILE objects[5];
};

// Fills `d` around the caller's two bitmaps, which stay the caller's, and
// returns its objects for the game's `data` to point at.
DATAFILE *make_test_data_dat(TEST_DATA_DAT *d, BITMAP *background, BITMAP *title);

#endif
