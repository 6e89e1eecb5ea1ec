// online_round.h - a "2 Players" round against a player on another machine,
// for a platform layer to drive once a frame. Each player plays with the
// first key set on their own keyboard; side 0 is Vexia, side 1 Quillane. The
// round runs in a rollback session (session.h) and reaches the other machine
// only through the bytes the platform carries both ways, whatever carries
// them. Each frame, in this order:
//
//   receive_online_packet()   for every packet that arrived
//   advance_online_round()    with this player's keys (read_held_keys of
//                             the first key set: read_online_keys())
//   draw_online_frame()       the newest tick, with its sound
//   take_online_packet()      and send what it gives, if anything
//
// until read_online_end() says the round has ended; then, for the other
// side's sake, go on receiving and taking packets until
// take_online_packet() gives none (at most SILENCE_MS), and end the round.
// Nothing is allocated after the start.
#ifndef ONLINE_ROUND_H
#define ONLINE_ROUND_H

#include "online/session.h"
#include "round.h"

#include <array>
#include <cstdint>

struct ONLINE_ROUND {
    ROUND round;
    ONLINE_SESSION session;
    std::array<ROUND_STATE, SESSION_STATE_SLOTS> states;
    // When set, shown the state of every tick as it is settled for good.
    void (*watch)(void *context, int tick, const ROUND_STATE &state);
    void *watch_context;
};

// Starts the round of a match set up with set_up_online_match(), at tick 0,
// for this machine's `side`, with `input_delay` ticks between a key and its
// tick (DEFAULT_INPUT_DELAY is a good one). `view` is start_round's: drawn
// and shown for a player. Returns 0, with nothing started, when a bitmap
// cannot be created.
[[nodiscard]] int start_online_round(ONLINE_ROUND *online, int side, int input_delay,
                                     ROUND_VIEW view, std::int64_t now_ms);

// One packet from the other machine, as it arrived.
void receive_online_packet(ONLINE_ROUND *online, const unsigned char *bytes, int size,
                           std::int64_t now_ms);

// This player's keys: the first key set, wherever the player sits.
int read_online_keys();

// One frame's ticks: a rollback if the other side's keys call for one, and
// the newest tick from `local_keys`. The keyboard as the player holds it is
// put back afterwards: the ticks write both key sets into `key`.
void advance_online_round(ONLINE_ROUND *online, int local_keys, std::int64_t now_ms);

// The frame of the newest tick, drawn and shown as the view says; null when
// the view draws nothing.
BITMAP *draw_online_frame(ONLINE_ROUND *online);

// The packet to send now into `bytes`, which has room for MAX_PACKET_BYTES:
// its size, or 0 when there is nothing to send.
int take_online_packet(ONLINE_ROUND *online, unsigned char *bytes, std::int64_t now_ms);

// The player leaves (Escape, a closed page): the round ends, and the other
// side is told.
void leave_online_round(ONLINE_ROUND *online, std::int64_t now_ms);

ONLINE_FIGURES read_online_figures(const ONLINE_ROUND *online, std::int64_t now_ms);

// The checksum of a confirmed tick, among the last CHECKSUM_HISTORY: 1, or 0
// when it is not known.
int find_online_checksum(const ONLINE_ROUND *online, int tick, std::uint64_t *checksum);

// ONLINE_PLAYING while the round goes on; then how and where it ended.
ONLINE_ENDING read_online_end(const ONLINE_ROUND *online);

// Stops what start_online_round started (the sound, the pictures); the
// match is ended by end_match().
void end_online_round(ONLINE_ROUND *online);

#endif
