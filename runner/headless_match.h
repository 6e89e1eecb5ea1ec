// headless_match.h - rounds played by the game's own round (round.h) with no
// window and no timers: one logic tick per pass of the round loop, the round
// clock lowered every 60 ticks, the round ended by the game's rules.
#ifndef HEADLESS_MATCH_H
#define HEADLESS_MATCH_H

#include "key_script.h"
#include "round.h"
#include "startup.h"
#include "zorvants.h"

#include <cstdint>
#include <cstdio>

// A round stepped one tick per pass (ROUND_STEPPED): the keys come from a
// script, and the state after every tick is hashed into a trace.
struct HEADLESS_ROUND {
    ROUND round;
    KEY_SCRIPT_PLAYER keys;
    std::uint64_t trace;  // hash of the state after every tick so far
    std::FILE *trace_out; // the same state as text, one line a tick, or null
};

// start_round for a stepped round, with no key held. When the view draws,
// the back buffer (round.back), fighter_buf and the aura picture exist, and
// draw_round_frame(&round->round) draws each pass's frame. Returns 0, with
// nothing started, when a bitmap cannot be created.
[[nodiscard]] int begin_headless_round(HEADLESS_ROUND *round, FIGHTER *first, FIGHTER *second,
                                       const KEY_SCRIPT *script, ROUND_VIEW view,
                                       std::FILE *trace_out);

// The logic half of one pass: the script's keys for the coming tick, the tick
// itself, then the Escape test, which marks the round `escaped` (it ends
// before a frame is drawn). The state after the tick joins the trace.
void step_headless_round(HEADLESS_ROUND *round);

// The round loop's test after a pass (and its frame): 1 while it goes on.
int headless_round_running(const HEADLESS_ROUND *round);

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

// The result a round's state after its last tick gives (no trace, no
// Escape).
ROUND_RESULT summarise_round_state(const ROUND_STATE &state, const FIGHTER *first,
                                   const FIGHTER *second);

// One line for a round: its number, winner, both healths, ticks, clock and
// the trace hash, named `trace_name`.
void print_round_result(std::FILE *out, int number, const ROUND_RESULT &result,
                        const char *trace_name = "trace");

// A round's trace: TRACE_START, and each tick's state after it added in
// turn. What is traced: the tick and the clock, the knock-out rule, each
// fighter and its sprite with its shout, and the burst.
constexpr std::uint64_t TRACE_START = 0xcbf29ce484222325ULL;
std::uint64_t trace_tick(std::uint64_t hash, const ROUND_STATE &state);

// A whole round of logic, nothing drawn, between the two fighters as the
// match set them up. `script` and `trace_out` may be null.
ROUND_RESULT play_headless_round(FIGHTER *first, FIGHTER *second, const KEY_SCRIPT *script,
                                 std::FILE *trace_out);

#endif
