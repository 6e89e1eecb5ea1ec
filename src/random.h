// random.h - the game's one random stream, shared by the computer opponent
// and the sound. It is the game's own so that every system draws the same
// numbers from the same seed: the opponent's choices, and with them every
// recorded round, are then the same on Linux and on Windows.
#ifndef RANDOM_H
#define RANDOM_H

// Restarts the stream from `seed`. Before the first call it runs as if
// seeded with 1.
void seed_random(unsigned seed);

// The next number of the stream, from 0 to RANDOM_MAX.
int next_random();

constexpr int RANDOM_MAX = 2147483647;

#endif
