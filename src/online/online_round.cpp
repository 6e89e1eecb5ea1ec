// online_round.cpp - see online_round.h: the rollback session bound to the
// round's own verbs (round.h), each saved state in a slot of the round's.
#include "online/online_round.h"

#include <algorithm>

namespace {

// Ties a round to a rollback session. The session drives the game through callbacks that save,
// load, run and confirm ticks, and each of them gets the same ONLINE_ROUND back as its context.
// Round, session and saved states share that one struct, so it must not be moved while the session
// runs. start_online_round() has to succeed first; the other functions pass their work on to the
// session or the round.
ONLINE_ROUND *online_of(void *context)
{
    return static_cast<ONLINE_ROUND *>(context);
}

void save_slot(void *context, int slot)
{
    ONLINE_ROUND *o = online_of(context);
    save_round(&o->round, &o->states[slot]);
}

void load_slot(void *context, int slot)
{
    ONLINE_ROUND *o = online_of(context);
    load_round(&o->round, o->states[slot]);
}

void run_tick(void *context, INPUT_RECORD record, int audible)
{
    run_round_tick(&online_of(context)->round, record, audible);
}

int is_over(void *context)
{
    return !round_goes_on(&online_of(context)->round);
}

// The watcher, when there is one, gets a reference into the slot itself. It must copy whatever it
// wants to keep, as a later save into that slot overwrites the state.
std::uint64_t confirm_slot(void *context, int tick, int slot)
{
    ONLINE_ROUND *o = online_of(context);
    if (o->watch)
        o->watch(o->watch_context, tick, o->states[slot]);
    return checksum_round_state(o->states[slot]);
}

} // namespace

int start_online_round(ONLINE_ROUND *online, int side, int input_delay, ROUND_VIEW view,
                       std::int64_t now_ms)
{
    // The round starts before the session, so when it fails the session has not been touched and
    // there is nothing to undo.
    if (!start_round(&online->round, &vexia, &quillane, ROUND_ONLINE, view))
        return 0;
    const ONLINE_GAME game = {online, save_slot, load_slot, run_tick, is_over, confirm_slot};
    start_session(&online->session, game, side, input_delay, now_ms);
    return 1;
}

void receive_online_packet(ONLINE_ROUND *online, const unsigned char *bytes, int size,
                           std::int64_t now_ms)
{
    receive_session_packet(&online->session, bytes, size, now_ms);
}

int read_online_keys()
{
    return read_held_keys(&default_keymap_1);
}

void advance_online_round(ONLINE_ROUND *online, int local_keys, std::int64_t now_ms)
{
    // Taken before any tick runs: without the copy, the next read_online_keys() could take keys
    // the ticks wrote for those the player holds.
    char held[KEY_MAX];
    std::copy(key, key + KEY_MAX, held);
    advance_session(&online->session, local_keys, now_ms);
    std::copy(held, held + KEY_MAX, key);
}

BITMAP *draw_online_frame(ONLINE_ROUND *online)
{
    return draw_round_frame(&online->round);
}

int take_online_packet(ONLINE_ROUND *online, unsigned char *bytes, std::int64_t now_ms)
{
    return take_session_packet(&online->session, bytes, now_ms);
}

void leave_online_round(ONLINE_ROUND *online, std::int64_t now_ms)
{
    leave_session(&online->session, now_ms);
}

ONLINE_FIGURES read_online_figures(const ONLINE_ROUND *online, std::int64_t now_ms)
{
    return read_session_figures(&online->session, now_ms);
}

int find_online_checksum(const ONLINE_ROUND *online, int tick, std::uint64_t *checksum)
{
    return find_session_checksum(&online->session, tick, checksum);
}

ONLINE_ENDING read_online_end(const ONLINE_ROUND *online)
{
    return online->session.ending;
}

// Ends the round alone and tells the session nothing; a player who quits needs
// leave_online_round() first.
void end_online_round(ONLINE_ROUND *online)
{
    end_round(&online->round);
}
