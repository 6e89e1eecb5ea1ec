// startup.h - what every program built from the game's code sets up once per
// process: the game itself, the headless runner, the tests and benchmarks.
// (The C library's memory is set up by the platform's keep_freed_memory.)
#ifndef STARTUP_H
#define STARTUP_H

// Brings the library up with no display, 8-bit colour and the game's
// 640x480 screen size, which the code that keeps sprites on screen reads.
// Safe to call more than once. Returns 0 when the library cannot start.
[[nodiscard]] int start_headless_library();

#endif
