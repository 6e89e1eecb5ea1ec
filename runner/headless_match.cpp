// headless_match.cpp - see headless_match.h.
#include "headless_match.h"

#include "timers.h"

#include <array>
#include <cinttypes>
#include <cstring>

namespace {

// Plays a round step by step with scripted keys and folds the state after each step into one
// running 64-bit hash, so that two runs can be compared by a single number. A round is begun,
// stepped while it is still running, ended and then summarised; play_headless_round goes through
// that whole sequence. Hash, text trace and result are all taken from a saved ROUND_STATE.
constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;

// FNV-1a: xor first, then multiply. The hash so far is passed in, so calls chain and their order
// matters.
std::uint64_t hash_bytes(std::uint64_t hash, const void *bytes, std::size_t n)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    for (std::size_t i = 0; i < n; i++)
        hash = (hash ^ p[i]) * FNV_PRIME;
    return hash;
}

// Whole ints at a time: the trace is hashed on every tick of a round.
std::uint64_t hash_int(std::uint64_t hash, int value)
{
    // The cast stops a negative value from sign-extending into the upper half: -1 goes in as
    // 0xFFFFFFFF.
    return (hash ^ static_cast<std::uint32_t>(value)) * FNV_PRIME;
}

// What a fighter and its sprite hold after a tick, in one fixed order.
constexpr int FIGHTER_FIELDS = 16;

// This order sets both the hash and the text columns, so moving a field changes every trace. With
// fewer values than FIGHTER_FIELDS the array would still compile, padded with zeros.
std::array<int, FIGHTER_FIELDS> trace_fields(const FIGHTER_STATE &f)
{
    return {f.health, f.state, f.facing, f.damage, f.x,  f.y,  f.dx, f.dy,
            f.anim,   f.frame, f.delay,  f.done,   f.x1, f.y1, f.x2, f.y2};
}

// An idle burst's life is whatever its last run left; only a running
// burst's life is state.
int burst_life(const ROUND_STATE &state)
{
    return state.burst.active ? state.burst.life : 0;
}

// The round_end values are hashed but not written here, so two equal texts can still have
// different hashes.
void write_tick(std::FILE *out, const ROUND_STATE &state)
{
    std::fprintf(out, "%d %d", state.ticks, state.clock);
    for (const FIGHTER_STATE &f : state.fighters) {
        std::fputs(" |", out);
        for (int v : trace_fields(f))
            std::fprintf(out, " %d", v);
        std::fprintf(out, " \"%s\"", f.text);
    }
    std::fprintf(out, " | %d %d\n", state.burst.active, burst_life(state));
}

void record_tick(HEADLESS_ROUND *round)
{
    ROUND_STATE state;
    save_round(&round->round, &state);
    round->trace = trace_tick(round->trace, state);
    if (round->trace_out)
        write_tick(round->trace_out, state);
}

} // namespace

std::uint64_t trace_tick(std::uint64_t hash, const ROUND_STATE &state)
{
    hash = hash_int(hash, state.ticks);
    hash = hash_int(hash, state.clock);
    hash = hash_int(hash, state.round_end.end);
    hash = hash_int(hash, state.round_end.knocked_out);
    for (const FIGHTER_STATE &f : state.fighters) {
        for (int v : trace_fields(f))
            hash = hash_int(hash, v);
        // The closing zero is hashed too, marking where the text ends; whatever lies after it in
        // the buffer stays out.
        hash = hash_bytes(hash, f.text, std::strlen(f.text) + 1);
    }
    hash = hash_int(hash, state.burst.active);
    return hash_int(hash, burst_life(state));
}

int begin_headless_round(HEADLESS_ROUND *round, FIGHTER *first, FIGHTER *second,
                         const KEY_SCRIPT *script, ROUND_VIEW view, std::FILE *trace_out)
{
    round->trace = TRACE_START;
    round->trace_out = trace_out;
    start_key_script(&round->keys, script);
    release_every_key();
    return start_round(&round->round, first, second, ROUND_STEPPED, view);
}

void step_headless_round(HEADLESS_ROUND *round)
{
    ROUND *r = &round->round;
    // Keys are set before the ticks run, looked up by the tick count reached so far.
    press_scripted_keys(&round->keys, r->ticks, r->first->keymap, r->second->keymap);
    run_due_ticks(r);
    record_tick(round);
}

int headless_round_running(const HEADLESS_ROUND *round)
{
    return round_goes_on(&round->round);
}

void end_headless_round(HEADLESS_ROUND *round)
{
    end_round(&round->round);
    release_every_key();
}

ROUND_RESULT summarise_round_state(const ROUND_STATE &state, const FIGHTER *first,
                                   const FIGHTER *second)
{
    ROUND_RESULT r = {};
    r.health[0] = state.fighters[0].health;
    r.health[1] = state.fighters[1].health;
    // Equal health, even zero each, gives "none". The winner is a borrowed pointer, not a copy of
    // the name.
    if (r.health[0] > r.health[1])
        r.winner = first->name;
    else if (r.health[1] > r.health[0])
        r.winner = second->name;
    else
        r.winner = "none";
    r.ticks = state.ticks;
    r.clock = state.clock;
    return r;
}

ROUND_RESULT summarise_headless_round(const HEADLESS_ROUND *round)
{
    const ROUND &played = round->round;
    ROUND_STATE state;
    save_round(&played, &state);
    ROUND_RESULT r = summarise_round_state(state, played.first, played.second);
    // ROUND_STATE does not supply these two, so summarise_round_state leaves them zero.
    r.escaped = played.escaped;
    r.trace = round->trace;
    return r;
}

void print_round_result(std::FILE *out, int number, const ROUND_RESULT &result,
                        const char *trace_name)
{
    std::fprintf(out, "round %d: winner %s, health %d %d, ticks %d, clock %d%s, %s %016" PRIx64
                      "\n",
                 number, result.winner, result.health[0], result.health[1], result.ticks,
                 result.clock, result.escaped ? " (escape)" : "", trace_name, result.trace);
}

ROUND_RESULT play_headless_round(FIGHTER *first, FIGHTER *second, const KEY_SCRIPT *script,
                                 std::FILE *trace_out)
{
    HEADLESS_ROUND round;
    // Nothing drawn, so nothing to create that could fail.
    (void)begin_headless_round(&round, first, second, script, round_unseen, trace_out);
    // The test comes last, so at least one step is always played and hashed.
    do
        step_headless_round(&round);
    while (headless_round_running(&round));
    end_headless_round(&round);
    // This saves the state again after end_round, which must therefore leave the fields save_round
    // reads intact.
    return summarise_headless_round(&round);
}
