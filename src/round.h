// round.h - one round, from its start to its end: the steps that the game's
// timer-driven loop (play_round) and tools stepping a round tick by tick
// share, so that the order of a tick and the end rule live here only.
#ifndef ROUND_H
#define ROUND_H

#include "art.h"
#include "display.h"
#include "explosion.h"
#include "input_record.h"
#include "random.h"
#include "round_pictures.h"
#include "zorvants.h"

#include <array>
#include <cstdint>

// When a round stops: once the clock falls to `end`. A knock-out sets `end`
// once, to the clock at that tick minus three seconds.
struct ROUND_END {
    int end;
    int knocked_out;
};

constexpr ROUND_END round_end_at_start = {0, 0};

// The knock-out rule, applied after every logic tick.
void apply_knockout_rule(ROUND_END *round_end, const FIGHTER *first, const FIGHTER *second,
                         int clock);

// How time passes in a round.
enum ROUND_TIME {
    // The game: timer callbacks make ticks due and lower the clock each
    // second, whatever the loop is doing.
    ROUND_TIMED,
    // Tools and tests: each pass holds exactly one tick, and the clock falls
    // after every 60th, as the timers would have lowered it had the ticks
    // come in real time.
    ROUND_STEPPED,
    // Against another machine: the caller runs each tick from a record of
    // both key sets (run_round_tick), the clock falls after every 60th tick
    // as stepped, and the sound draws its random numbers by the ticks, so
    // that both machines agree on every tick.
    ROUND_ONLINE,
};

// What becomes of a round's frames.
struct ROUND_VIEW {
    int drawn;   // a frame is drawn each pass: the back buffer and aura exist
    int literal; // each frame the long way, every stretch redone: the
                 // reference that the quick way must match
    // Hands each drawn frame on (the game: to the window); null keeps it in
    // the back buffer for the caller to read.
    void (*show)(BITMAP *frame);
};

// Logic only; and frames drawn the quick way and kept in the back buffer.
constexpr ROUND_VIEW round_unseen = {0, 0, nullptr};
constexpr ROUND_VIEW round_kept = {1, 0, nullptr};

struct ROUND {
    FIGHTER *first;
    FIGHTER *second;
    ROUND_TIME time;
    ROUND_VIEW view;
    BITMAP *back;  // the back buffer, while drawn
    ROUND_END round_end;
    int ticks;     // logic ticks run so far
    int escaped;   // Escape (or a request to leave) ended it
};

// Everything a round needs before its first pass: when the view draws, the
// back buffer, fighter_buf and the round's pictures; the timers (or, stepped,
// the counters they would start from); the sound stream; when drawn, the
// aura. Returns 0, with nothing started, when a bitmap cannot be created.
[[nodiscard]] int start_round(ROUND *round, FIGHTER *first, FIGHTER *second, ROUND_TIME time,
                              ROUND_VIEW view);

// The logic half of one pass of the loop: every tick that is due, one at a
// time (read the keys, update_logic, the knock-out rule, the sound), then the
// Escape test, which marks the round `escaped`: it ends with this pass.
void run_due_ticks(ROUND *round);

// The end test that follows each pass: 1 while the round goes on.
int round_goes_on(const ROUND *round);

// The drawing half of a pass: the frame drawn into the back buffer as the
// view asks and shown when it shows frames. Returns the frame, or null when
// none was drawn: the round draws nothing, or Escape ended it in this pass.
BITMAP *draw_round_frame(ROUND *round);

// Stops and frees what start_round started, in the reverse order; a timed
// round fades the screen out (cut short by a request to leave) before its
// timers stop.
void end_round(ROUND *round);

// One logic tick: both fighters, both sprites' animation, the hit burst.
void update_logic(FIGHTER *first, FIGHTER *second);

// What a tick reads and writes of one fighter: its record's and its
// sprite's changing fields and its character's memory of a Down.
struct FIGHTER_STATE {
    const char *text; // one of the game's constant texts
    int health, facing, state, damage;
    int special_memory;
    int done, dx, dy, x, y, x1, y1, x2, y2, anim, frame, delay;
    int strip; // the strip `bmp` shows, as its object in the datafile; -1 none
};

// Everything a tick reads or writes, so that a round put back to a tick runs
// the same ticks again, bit for bit: both fighters, the burst, the aura's
// switch, the random stream, the clock, the ticks and the knock-out rule.
// The one thing drawing changes, the aura's turn, is not in it: a frame
// follows the newest tick.
struct ROUND_STATE {
    std::array<FIGHTER_STATE, 2> fighters; // the round's first, then its second
    EXPLOSION_STATE burst;
    RANDOM_STATE random;
    int power_active;
    int clock;
    int ticks;
    ROUND_END round_end;
};

// The three verbs a round that can be rewound offers (a rollback session):
// its state saved and put back, and one tick run from a record of both key
// sets, written into `key` first. Only an `audible` tick, the newest, hands
// its sound to the stream: a tick run again after a rollback plays nothing.
void save_round(const ROUND *round, ROUND_STATE *state);
void load_round(ROUND *round, const ROUND_STATE &state);
void run_round_tick(ROUND *round, INPUT_RECORD record, int audible);

// A 64-bit name of a saved state: equal states, equal names, on every
// system. It reads what the state means, not the bytes that hold it (a
// shout by its text, a running burst only).
std::uint64_t checksum_round_state(const ROUND_STATE &state);

// Which rounds this game plays: raised whenever a round from the same
// records would play differently (its logic, its start, what a tick reads),
// as a change to the golden traces shows. A replay names it, and one of
// another version is refused rather than shown going wrong.
constexpr int ROUND_VERSION = 1;

// A whole round in the window, paced by the timers.
void play_round(FIGHTER *first, FIGHTER *second);

#endif
