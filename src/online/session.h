// session.h - a rollback session: one machine's half of a round between two
// players on two machines. It runs its own player's keys at once (after a
// small input delay), predicts the other player's as their last record, and
// when the other's real records arrive and differ, puts the round back to
// the first tick they change and runs the ticks since again, within the same
// frame. It knows nothing of the network (it takes the bytes that arrive and
// hands back the bytes to send) and nothing of the round beyond the verbs of
// ONLINE_GAME. It allocates nothing: a session is one fixed record.
#ifndef ONLINE_SESSION_H
#define ONLINE_SESSION_H

#include "input_record.h"
#include "online/packet.h"

#include <array>
#include <cstdint>

constexpr int DEFAULT_INPUT_DELAY = 2;
constexpr int MAX_INPUT_DELAY = 10;
// Ticks a session runs ahead of the other side's records, guessing them:
// the deepest rollback. Further ahead it stalls: the round waits.
constexpr int MAX_ROLLBACK = 8;
// Saved states a session keeps: the ticks it may go back to, and the newest.
constexpr int SESSION_STATE_SLOTS = MAX_ROLLBACK + 2;
// Without a word from the other side this long, or without a new record
// of its keys, the connection is lost.
constexpr int SILENCE_MS = 3000;
// Fair play: how many ticks beyond what the measured round trip explains
// the other side's records may lag this side's tick before the session
// stalls. Room for jitter, a lost packet and a slow frame; a peer that
// holds its records back further, to see this side's keys before it
// chooses its own, only makes the round wait.
constexpr int FAIR_PLAY_MARGIN = 6;
// Confirmed ticks whose checksums a session keeps (and can be asked for).
constexpr int CHECKSUM_HISTORY = 512;
// Records kept of each side: what may still be resent, or run again.
constexpr int SESSION_RECORDS = 128;

// The round a session runs, by its verbs. A state is saved into, and loaded
// from, one of SESSION_STATE_SLOTS slots the game keeps.
struct ONLINE_GAME {
    void *context;
    void (*save)(void *context, int slot);
    void (*load)(void *context, int slot);
    // One tick from both sides' keys; `audible` for the newest tick only,
    // not for one run again after a rollback.
    void (*run_tick)(void *context, INPUT_RECORD record, int audible);
    // The state as it stands ends the round.
    int (*is_over)(void *context);
    // `tick` is settled for good (both sides' records known, run with them);
    // its state is in `slot`. Returns its checksum.
    std::uint64_t (*confirm)(void *context, int tick, int slot);
};

// How a session ends. The game over on a confirmed tick; this side's player
// left; the other's; nothing heard for SILENCE_MS; the two machines' states
// parted (a desync), which the other side is told of too.
enum ONLINE_END {
    ONLINE_PLAYING,
    ONLINE_OVER,
    ONLINE_LEFT,
    ONLINE_OPPONENT_LEFT,
    ONLINE_LOST,
    ONLINE_DESYNC,
    NUM_ONLINE_ENDS
};

// What a player is told of each end.
extern const std::array<const char *, NUM_ONLINE_ENDS> online_end_texts;

struct ONLINE_ENDING {
    int reason;
    // The last tick: the round's final one when over, the first that the
    // two machines' checksums differ at for a desync.
    int tick;
    // For a desync: this side's checksum of that tick and the other's
    // (`known` bits 1 and 2 say which are known).
    std::uint64_t local_checksum;
    std::uint64_t remote_checksum;
    int known;
};

struct ONLINE_FIGURES {
    int tick;           // ticks run
    int confirmed_tick; // the last tick settled for good; -1 before the first
    int rtt_ms;         // round trip, smoothed; -1 until measured
    int input_delay;
    int rollbacks;
    int rollbacks_last_second;
    int deepest_rollback;
    int deepest_last_second;
    int ticks_rerun;  // ticks run again after rollbacks
    int stalls;       // frames that ran no tick, waiting for the other's records
    int ticks_skipped; // frames given up for the other side to catch up (time sync)
    // Fair play: the lead over the other side's records allowed now (the
    // round trip's share plus FAIR_PLAY_MARGIN, at most MAX_ROLLBACK); the
    // stalls that limit made where MAX_ROLLBACK alone would have run on;
    // rollbacks deeper than the round trip and a tick of jitter explain;
    // leads the other side said that its ticks and acknowledgements belie.
    int lead_limit;
    int fair_play_stalls;
    int deep_rollbacks;
    int leads_corrected;
    std::int64_t bytes_sent;
    std::int64_t bytes_received;
    int packets_sent;
    int packets_received;
    std::array<int, NUM_PACKET_DROPS> dropped; // packets refused, by reason
};

struct TICK_CHECKSUM {
    int tick; // -1: none
    std::uint64_t checksum;
    int sends; // packets it has been sent in
};

// Rollbacks kept for the figures of the last second.
constexpr int ROLLBACK_MEMORY = 64;
// Frames of leads averaged for time sync.
constexpr int LEAD_FRAMES = 16;

struct ONLINE_SESSION {
    ONLINE_GAME game;
    int side;
    int input_delay;
    ONLINE_ENDING ending;
    std::int64_t ended_ms;
    int byes_left;
    // Ticks: run so far, and the records known of each side (all before).
    int tick;
    int local_next;
    int remote_next;
    int confirmed;
    int rollback_from; // the first tick whose prediction proved wrong, or -1
    std::array<std::uint16_t, SESSION_RECORDS> local_records;
    std::array<std::uint16_t, SESSION_RECORDS> remote_records;
    // By tick: the other side's record each run tick used, and whether the
    // state after it ends the round.
    std::array<std::uint16_t, SESSION_STATE_SLOTS> used_remote;
    std::array<int, SESSION_STATE_SLOTS> over_after;
    // What the other side said last.
    int remote_acked; // the first of this side's records it lacks
    int remote_lead;  // in quarter ticks
    // The leads its last packets imply by their ticks and acknowledgements.
    std::array<int, LEAD_FRAMES> implied_leads;
    int implied_count;
    // Time.
    std::int64_t last_heard_ms;
    std::int64_t last_record_ms; // when the other side's records last grew
    int have_echo;
    std::uint16_t echo_ms;
    std::int64_t echo_received_ms;
    int rtt_ms;
    // Time sync: this side's leads over the last frames, in ticks.
    std::array<int, LEAD_FRAMES> leads;
    int lead_frames;
    int frames_since_skip;
    int frames_heard; // frames since the first packet came
    // Packets taken, by sequence: the newest, and the 64 before it.
    std::uint16_t next_sequence;
    int have_sequence;
    std::uint16_t top_sequence;
    std::uint64_t seen_sequences;
    // Checksums of confirmed ticks: this side's, and the other's not yet
    // compared.
    std::array<TICK_CHECKSUM, CHECKSUM_HISTORY> local_sums;
    std::array<TICK_CHECKSUM, CHECKSUM_HISTORY> remote_sums;
    int checksum_send_from;
    // Figures.
    ONLINE_FIGURES figures;
    std::array<std::int64_t, ROLLBACK_MEMORY> rollback_ms;
    std::array<int, ROLLBACK_MEMORY> rollback_depth;
    int rollback_next;
};

// Starts a session for `side` (0 plays the round's first fighter) with the
// game's state as it stands as the state before tick 0. `input_delay` is
// clamped to 0..MAX_INPUT_DELAY.
void start_session(ONLINE_SESSION *s, ONLINE_GAME game, int side, int input_delay,
                   std::int64_t now_ms);

// One packet from the other side, as it arrived: taken, or dropped and
// counted by its reason.
void receive_session_packet(ONLINE_SESSION *s, const unsigned char *bytes, int size,
                            std::int64_t now_ms);

// One frame: a rollback if the other side's records call for one, then at
// most one new tick, driven by `local_keys` (this player's key set as bits)
// after the input delay; none while stalled, slowed for time sync or at a
// guessed end. Ends the session on silence, desync or a settled end.
void advance_session(ONLINE_SESSION *s, int local_keys, std::int64_t now_ms);

// The packet to send now into `bytes` (room for MAX_PACKET_BYTES): its size,
// or 0 when nothing needs sending any more (after the end, once the other
// side has what it needs, or the goodbyes are said).
int take_session_packet(ONLINE_SESSION *s, unsigned char *bytes, std::int64_t now_ms);

// This side's player leaves: the session ends and says goodbye.
void leave_session(ONLINE_SESSION *s, std::int64_t now_ms);

ONLINE_FIGURES read_session_figures(const ONLINE_SESSION *s, std::int64_t now_ms);

// The checksum of confirmed tick `tick`, among the last CHECKSUM_HISTORY:
// 1, or 0 when it is not known.
int find_session_checksum(const ONLINE_SESSION *s, int tick, std::uint64_t *checksum);

// The records both sides played confirmed tick `tick` with (the round's
// first fighter's keys, then its second's), while it is among the last
// SESSION_RECORDS: what a replay of the round runs again.
INPUT_RECORD read_session_record(const ONLINE_SESSION *s, int tick);

#endif
