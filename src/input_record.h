// input_record.h - one tick's keys as a record: the nine keys of each key
// set, one bit each. A round run from records (a rewound round, a round
// against another machine, the runner's key scripts) writes them into the
// library's `key` array before each tick, so the fighters read their keys
// exactly as they do from the keyboard.
#ifndef INPUT_RECORD_H
#define INPUT_RECORD_H

#include "zorvants.h"

#include <array>
#include <cstdint>

// The keys of one key set, as bits in KEYMAP order.
enum {
    HELD_UP = 1 << 0,
    HELD_DOWN = 1 << 1,
    HELD_LEFT = 1 << 2,
    HELD_RIGHT = 1 << 3,
    HELD_PUNCH1 = 1 << 4,
    HELD_PUNCH2 = 1 << 5,
    HELD_KICK1 = 1 << 6,
    HELD_KICK2 = 1 << 7,
    HELD_BLOCK = 1 << 8,
    HELD_EVERY_KEY = (1 << 9) - 1
};

// One tick's keys of both key sets: the round's first fighter's, then the
// second's.
struct INPUT_RECORD {
    std::array<std::uint16_t, 2> held;
};

inline bool operator==(const INPUT_RECORD &a, const INPUT_RECORD &b)
{
    return a.held == b.held;
}

inline bool operator!=(const INPUT_RECORD &a, const INPUT_RECORD &b)
{
    return !(a == b);
}

// The keys of `keymap` that `key` holds now, as bits.
int read_held_keys(const KEYMAP *keymap);

// Writes `held` into `key` for the keys of `keymap`: each key whose bit is
// set down, every other key of the set up.
void press_held_keys(const KEYMAP *keymap, int held);

// Both key sets at once: the way a record reaches `key`.
void press_input_record(INPUT_RECORD record, const KEYMAP *first, const KEYMAP *second);

#endif
