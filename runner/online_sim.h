// online_sim.h - two machines' halves of an online round in one process,
// over a simulated link (latency, jitter, loss, duplicates, reordering, one
// machine pausing), each player's keys random from a seed; and the same two
// key streams played again as a local round, to compare with. The two
// machines share the game's records and statics, so each frame of one puts
// its own saved state in place first: a state left out of the save shows up
// here as a desync.
#ifndef ONLINE_SIM_H
#define ONLINE_SIM_H

#include "headless_match.h"
#include "online/online_round.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One player's keys for `ticks` ticks, as bits of a key set, random from
// `seed`: holds of a tick to half a second (walks, jumps, crouches, blows,
// blocks) and now and then the special move, Down and then Forward with
// hard punch on the next tick.
std::vector<std::uint16_t> make_random_keys(std::uint64_t seed, int ticks);

struct LINK_PROFILE {
    int rtt_ms = 0;            // round trip, half each way
    int jitter_ms = 0;         // each packet's way is up to this much shorter or longer
    int loss_percent = 0;      // of packets lost, each way
    int duplicate_percent = 0; // of packets that arrive twice
    int reorder_percent = 0;   // of packets held back behind later ones
    int start_gap_ms = 0;      // the second machine starts this much after the first
    int fast_permille = 0;     // the second machine's frames come this much more often
    int pause_side = -1;       // a machine that stops (a frozen page), or -1 ...
    int pause_at_ms = 0;       // ... this long after it starts ...
    int pause_ms = 0;          // ... and goes on after this long
};

// "RTT_MS[:JITTER_MS[:LOSS_PERCENT]]"; 1, or 0 for text that is not one.
int parse_link_profile(const char *text, LINK_PROFILE *link);

// A link drawn from `seed`: round trip 0 to 300 ms, jitter 0 to 30 ms, loss
// 0 to 10 %, some duplicates and reordering, now and then a start gap, a
// fast clock or a pause of under a second.
LINK_PROFILE draw_link_profile(std::uint64_t seed);

std::string describe_link_profile(const LINK_PROFILE &link);

struct SIMULATED_ROUND {
    std::array<ONLINE_ENDING, 2> endings;
    std::array<ONLINE_FIGURES, 2> figures;
    // Each machine's confirmed ticks, as a round's result and trace.
    std::array<ROUND_RESULT, 2> online;
    // 1 when the ticks both machines settled differ anywhere.
    int settled_apart;
    // The two key streams the machines settled on, played as a local round.
    ROUND_RESULT replay;
    double seconds; // simulated time, from the first machine's start
    // What the first machine settled, tick by tick: both sides' records and
    // each state's checksum (a replay of the round is made of them).
    std::vector<INPUT_RECORD> settled_records;
    std::vector<std::uint64_t> settled_checksums;
};

// Plays one online "2 Players" round over `link` with each side's keys
// random from `seed`, both with the given input delay, then its replay.
// Returns 0 when the datafiles cannot be loaded.
[[nodiscard]] int simulate_online_round(const LINK_PROFILE &link, std::uint64_t seed,
                                        int input_delay, SIMULATED_ROUND *round);

// 1 when the two machines parted: a desync found, or ticks both settled
// that differ.
int simulated_round_desynced(const SIMULATED_ROUND &round);

// 1 when the round went as it must: both machines settled the same end,
// with the same ticks as each other and as the replay.
int simulated_round_agrees(const SIMULATED_ROUND &round);

#endif
