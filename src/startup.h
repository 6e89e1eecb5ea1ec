// startup.h - what every program built from the game's code sets up once per
// process: the game itself, the headless runner, the tests and benchmarks.
#ifndef STARTUP_H
#define STARTUP_H

// Has the C library keep the memory that every match frees (the characters'
// datafiles, the round's pictures) for the next match, instead of handing it
// back to the system and taking page faults to get it again.
void keep_freed_memory();

// Brings the library up with no display, 8-bit colour and the game's
// 640x480 screen size, which the code that keeps sprites on screen reads.
// Safe to call more than once. Returns 0 when the library cannot start.
[[nodiscard]] int start_headless_library();

#endif
