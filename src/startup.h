// startup.h - the one way every program built from the game's code brings
// the library up: the game itself, the headless runner, the art tools, the
// tests and benchmarks. (The C library's memory is set up by the platform's
// keep_freed_memory.)
#ifndef STARTUP_H
#define STARTUP_H

// The game's window, in 256 colours.
constexpr int WINDOW_W = 640;
constexpr int WINDOW_H = 480;

// Starts the library with the system's own driver, for a window. Returns 0
// when it cannot start (no display, most often).
[[nodiscard]] int start_library();

// Opens the game's window in 8-bit colour. Returns 0 when it cannot.
[[nodiscard]] int open_game_window();

// Brings the library up with no display, 8-bit colour and the game's
// window size, which the code that keeps sprites on screen reads.
// Safe to call more than once. Returns 0 when the library cannot start.
[[nodiscard]] int start_headless_library();

#endif
