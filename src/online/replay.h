// replay.h - a round's replay: the match's set-up, both sides' records of
// every settled tick, the checksums of some of those ticks and the round's
// trace, as bytes (before compression), written and read here only. The
// page (through the wasm module) and the runner use this same code. A replay
// comes from anyone, so the reader trusts no field: every length and count
// is checked against the bytes and against what a round can hold.
#ifndef ONLINE_REPLAY_H
#define ONLINE_REPLAY_H

#include "input_record.h"

#include <array>
#include <cstdint>

constexpr unsigned char REPLAY_MAGIC[4] = {'Z', 'R', 'P', 'L'};
constexpr int REPLAY_FORMAT = 1;
// A round lasts at most 63 seconds of play: the session's 16-bit ticks
// (docs/online.md) never go past it.
constexpr int MAX_REPLAY_TICKS = 63 * 60;
// A checksum is kept for every 60th tick (the last of each second) and for
// the last tick.
constexpr int REPLAY_CHECKSUM_EVERY = 60;
constexpr int MAX_REPLAY_CHECKSUMS = MAX_REPLAY_TICKS / REPLAY_CHECKSUM_EVERY + 1;

// The layout: a header, the records as runs of unchanged ticks (a run: its
// length, then both sides' keys), the checksums (a tick and 8 bytes each),
// and the trace. Little-endian.
constexpr int REPLAY_HEADER_BYTES = 15;
constexpr int REPLAY_RUN_BYTES = 6;
constexpr int REPLAY_CHECKSUM_BYTES = 10;
constexpr int MAX_REPLAY_BYTES = REPLAY_HEADER_BYTES + REPLAY_RUN_BYTES * MAX_REPLAY_TICKS + 1 +
                                 REPLAY_CHECKSUM_BYTES * MAX_REPLAY_CHECKSUMS + 8;

struct REPLAY_CHECKSUM {
    int tick;
    std::uint64_t checksum;
};

struct REPLAY {
    int round_version; // ROUND_VERSION of the game that played it
    int mode;          // the match's fight mode: online rounds are "2 Players"
    int input_delay;   // the session's, 0..10 (what the players felt; not replayed)
    int round_number;  // in its match, from 1
    int ticks;         // records[0 .. ticks - 1]
    std::array<INPUT_RECORD, MAX_REPLAY_TICKS> records;
    int checksum_count;
    std::array<REPLAY_CHECKSUM, MAX_REPLAY_CHECKSUMS> checksums; // by rising tick
    std::uint64_t trace; // the trace of every tick, as the runner hashes a round
};

enum REPLAY_ERROR {
    REPLAY_OK,
    REPLAY_NOT_A_REPLAY,   // no magic
    REPLAY_FORMAT_VERSION, // another layout
    REPLAY_ROUND_VERSION,  // a game whose rounds play differently
    REPLAY_TRUNCATED,      // shorter than its fields and counts
    REPLAY_TOO_LONG,       // bytes past its end
    REPLAY_TOO_MANY_TICKS, // more ticks than a round has
    REPLAY_MALFORMED,      // a field out of range, runs that do not add up
    REPLAY_TOO_LARGE,      // decompressed past MAX_REPLAY_BYTES (a bomb)
    REPLAY_NOT_COMPRESSED, // its compressed bytes are damaged
    NUM_REPLAY_ERRORS
};

// What a player is told, for each error.
extern const std::array<const char *, NUM_REPLAY_ERRORS> replay_error_texts;

// An empty replay of this game's rounds, for a match's round.
void start_replay(REPLAY *replay, int mode, int input_delay, int round_number);

// The next settled tick: its record, and its checksum (kept at every 60th
// tick). Returns 0, and keeps nothing, when the replay is full.
int add_replay_tick(REPLAY *replay, INPUT_RECORD record, std::uint64_t checksum);

// The round is over at its last added tick, whose checksum is kept, with
// the round's trace.
void close_replay(REPLAY *replay, std::uint64_t last_checksum, std::uint64_t trace);

// Writes `replay` into `bytes` (room for MAX_REPLAY_BYTES) and returns its
// size. The replay must be one read_replay would take.
int write_replay(const REPLAY &replay, unsigned char *bytes);

// Reads `size` bytes into `replay`: REPLAY_OK, or why they are refused (and
// `replay` is then not to be used). A replay of another ROUND_VERSION is
// refused with REPLAY_ROUND_VERSION, its version kept in round_version.
REPLAY_ERROR read_replay(const unsigned char *bytes, int size, REPLAY *replay);

// The checksum the replay carries for `tick`: 1, or 0 when it has none.
int find_replay_checksum(const REPLAY &replay, int tick, std::uint64_t *checksum);

#endif
