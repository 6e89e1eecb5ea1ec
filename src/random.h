// random.h - the game's one random stream, shared by the computer opponent
// and the sound. It is the game's own so that every system draws the same
// numbers from the same seed: the opponent's choices, and with them every
// recorded round, are then the same on Linux and on Windows.
#ifndef RANDOM_H
#define RANDOM_H

#include <array>
#include <cstdint>

// Restarts the stream from `seed`. Before the first call it runs as if
// seeded with 1.
void seed_random(unsigned seed);

// The next number of the stream, from 0 to RANDOM_MAX.
int next_random();

constexpr int RANDOM_MAX = 2147483647;

// Words of the stream's state.
constexpr int RANDOM_WORDS = 31;

// The stream's whole state: a round saved with it and put back draws the
// same numbers again.
struct RANDOM_STATE {
    std::array<std::uint32_t, RANDOM_WORDS> words{};
    int front = 0; // the word that takes the next sum
    int rear = 0;  // the word added to it
};

RANDOM_STATE save_random();
void load_random(const RANDOM_STATE &state);

#endif
