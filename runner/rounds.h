// rounds.h - the runner's rounds: the library started headless or with a
// window, each round set up as the menu sets up a match, played a tick at a
// time (drawn when pictures or the window ask for frames) and its line
// printed.
#ifndef RUNNER_ROUNDS_H
#define RUNNER_ROUNDS_H

#include "key_script.h"
#include "options.h"
#include "output.h"

#include <cstdio>

// The library, headless or with the game's window as the options ask; then,
// when frames are drawn, data.dat for the pictures. Fails naming a missing
// character datafile.
void start_runner_library(const OPTIONS &o, FRAME_SINK *sink);

// Frees data.dat, if the rounds were drawn.
void release_runner_art();

// Plays and prints the rounds the options ask for. `script` and `trace` may
// be null.
void play_rounds(const OPTIONS &o, const KEY_SCRIPT *script, std::FILE *trace, FRAME_SINK *sink);

// Plays --online-sim's rounds, prints their lines and figures, and returns
// the run's exit status: 1 when a round did not end alike on both machines
// and in its replay.
int play_online_rounds(const OPTIONS &o);

// Plays --sync-test's rounds and prints their lines; returns the run's exit
// status: 1 when a tick run again after a rollback differed.
int play_sync_tests(const OPTIONS &o);

// 1 when the options ask for frames to be drawn.
bool draws_frames(const OPTIONS &o);

#endif
