// headless_match.h - rounds played by the game's own logic and drawing with
// no window and no timers: one logic tick per pass of the round loop, the
// round clock lowered every 60 ticks, the round ended by the game's rules.
#ifndef HEADLESS_MATCH_H
#define HEADLESS_MATCH_H

#include "key_script.h"
#include "round.h"
#include "zorvants.h"

#include <cstdint>
#include <cstdio>

constexpr int TICKS_PER_CLOCK_SECOND = 60;
constexpr int ROUND_CLOCK_START = 60;

// Brings the library up with no display and gives it the game's 640x480
// screen size, which the code that keeps sprites on screen reads. Returns 0
// when the library cannot start.
[[nodiscard]] int start_headless_library();

struct HEADLESS_ROUND {
    FIGHTER *first;
    FIGHTER *second;
    ROUND_END round_end;
    KEY_SCRIPT_PLAYER keys;
    int drawn;            // frames are drawn: the aura picture is built
    int ticks;            // logic ticks run so far
    int escaped;          // Escape ended the round
    std::uint64_t trace;  // hash of the state after every tick so far
    std::FILE *trace_out; // the same state as text, one line a tick, or null
};

// What play_round does before its loop, timers aside: the clock at 60, the
// round end at its start, the sound opened and, when frames will be drawn,
// the aura picture built. No key is held.
void begin_headless_round(HEADLESS_ROUND *round, FIGHTER *first, FIGHTER *second,
                          const KEY_SCRIPT *script, int drawn, std::FILE *trace_out);

// One pass of the round loop holding one logic tick: the script's keys, the
// tick, the knock-out rule and the sound, then the clock after every 60th
// tick. Escape held afterwards marks the round `escaped`: it ends before a
// frame is drawn.
void step_headless_round(HEADLESS_ROUND *round);

// The round loop's test after a pass (and its frame): 1 while it goes on.
int headless_round_running(const HEADLESS_ROUND *round);

// What play_round does after its loop, timers and fade aside.
void end_headless_round(HEADLESS_ROUND *round);

struct ROUND_RESULT {
    const char *winner; // the name of the fighter with more health, or "none"
    int health[2];
    int ticks;
    int clock;
    int escaped;
    std::uint64_t trace;
};

ROUND_RESULT summarise_headless_round(const HEADLESS_ROUND *round);

// One line for a round: its number, winner, both healths, ticks, clock and
// the trace hash.
void print_round_result(std::FILE *out, int number, const ROUND_RESULT &result);

// The pictures play_round makes before its timers: the back buffer,
// fighter_buf and the pictures prepared once per round. Returns 0, with
// nothing left made, when a bitmap cannot be created.
struct HEADLESS_PICTURES {
    BITMAP *back;
};
[[nodiscard]] int open_round_pictures(HEADLESS_PICTURES *pictures, const FIGHTER *first,
                                      const FIGHTER *second);
void close_round_pictures(HEADLESS_PICTURES *pictures);

// A whole round of logic, nothing drawn, between the two fighters as the
// match set them up. `script` and `trace_out` may be null.
ROUND_RESULT play_headless_round(FIGHTER *first, FIGHTER *second, const KEY_SCRIPT *script,
                                 std::FILE *trace_out);

#endif
