// platform.h - what the game needs from the operating system beyond the
// library, behind a few verbs. Each system has its own files in this folder
// (POSIX with X11 and ALSA; Windows; a web page); nothing else in src/
// includes a system header, so a new system means new files here and no
// edits elsewhere.
#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstddef>
#include <string>
#include <vector>

// --- Start-up -------------------------------------------------------------

// Has the C library keep the memory every match frees for the next match.
void keep_freed_memory();

// Keeps the sound system's own probing messages off standard error; call
// before the library installs sound.
void quiet_sound_probe();

// Says on standard error why the library could not start (no display, most
// often), in the system's own terms.
void explain_start_failure();

// --- Leaving --------------------------------------------------------------

// Listens for the requests to leave that come from outside the game: the
// window's close button and the system's termination signals; and ends the
// game at once (a message, status 1) should its display go away. Call right
// after the library has started (allegro_init), which sets up handlers of
// its own that these replace.
void watch_quit_requests();

// 1 once something outside the game asked it to leave; the loops then leave
// as the Exit entry does.
int quit_requested();

// After the library is shut down: when a signal asked the game to leave,
// ends the process by that signal, so that its parent sees it. Returns
// otherwise.
void finish_quit();

// --- The window -----------------------------------------------------------

// Brings key events the window system holds into the library's key array;
// call right before the keys are polled.
void take_window_input();

// Hands the pixels just copied to the screen to the window system at once.
void push_window_output();

// --- Pads and touch -------------------------------------------------------

struct HANDS_READING;

// Starts reading pads and sticks, beside the keyboard; without any, nothing
// changes and nothing is said.
void start_platform_hands();

// The pads (and a page's touch controls) as they are now, for one reading
// of the keys: see hands.h.
void read_platform_hands(HANDS_READING *reading);

// --- Online play ----------------------------------------------------------

// 1 while a round against a player on another machine waits to start (in a
// web page: "Play online", or the link to a match opened). The title card,
// the menu and a local round give way to it, as to Escape. Always 0 on a
// system without online play.
int online_round_waiting();

// Plays the waiting match's rounds, each player with the first key set on
// their own keyboard, until the match ends; then back to the menu.
void play_online_match();

// --- Files ----------------------------------------------------------------

// Reads a regular file of at most `limit` bytes whole, from one opening, so
// that what a caller checks is what it then uses. False, with `bytes` empty,
// when the file cannot be read, is not a regular file or is too big.
bool read_whole_file(const char *path, std::size_t limit, std::vector<unsigned char> *bytes);

#endif
