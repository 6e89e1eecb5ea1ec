// sync_test.h - the rollback check: a round played straight from its records,
// then again with every tick followed by a rollback of 1 to 8 ticks and those
// ticks run again silent, each tick's checksum compared with the straight
// run's. A piece of state a save leaves out, or anything a tick reads that
// is not in the round's state, shows up as the first tick that differs. The
// unit tests, `zorvants-runner --sync-test` and the browser build under node
// all run this one check.
#ifndef SYNC_TEST_H
#define SYNC_TEST_H

#include "input_record.h"
#include "round.h"

#include <cstdint>
#include <vector>

// What a test does to a state before it is loaded (leaving a piece of it out,
// to show the check catches that), or null.
using TAMPER_LOAD = void (*)(ROUND_STATE *loaded, const ROUND_STATE &live);

struct SYNC_TEST_RESULT {
    int ticks;          // ticks of the straight run
    int rollbacks;      // rollbacks made
    int ticks_rerun;    // ticks run again after them
    int first_mismatch; // the first tick whose checksum differed, or -1
};

// The round's checksum after each tick of a straight run from the round's
// current state, until it ends or the records run out.
std::vector<std::uint64_t> run_round_straight(ROUND *round,
                                              const std::vector<INPUT_RECORD> &records);

// The rolling run from `start` (the state the straight run began from), each
// rollback's depth drawn from `seed`; stops at the first mismatch.
SYNC_TEST_RESULT run_round_rolling_back(ROUND *round, const ROUND_STATE &start,
                                        const std::vector<INPUT_RECORD> &records,
                                        const std::vector<std::uint64_t> &straight,
                                        std::uint64_t seed, TAMPER_LOAD tamper = nullptr);

// Both sides' random keys for a round of `ticks` ticks, from `seed`.
std::vector<INPUT_RECORD> make_random_records(std::uint64_t seed, int ticks);

#endif
