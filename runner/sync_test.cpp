// sync_test.cpp - see sync_test.h.
#include "sync_test.h"

#include "online_sim.h"

#include <algorithm>

namespace {

// splitmix64: the rollback depths from a seed, alike on every system.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

constexpr int DEEPEST = 8;

} // namespace

std::vector<std::uint64_t> run_round_straight(ROUND *round, const std::vector<INPUT_RECORD> &records)
{
    std::vector<std::uint64_t> sums;
    ROUND_STATE state;
    // The round may end before the records do; the rolling run takes its length from these sums,
    // not the records.
    for (std::size_t t = 0; t < records.size() && round_goes_on(round); t++) {
        run_round_tick(round, records[t], 1);
        save_round(round, &state);
        sums.push_back(checksum_round_state(state));
    }
    return sums;
}

SYNC_TEST_RESULT run_round_rolling_back(ROUND *round, const ROUND_STATE &start,
                                        const std::vector<INPUT_RECORD> &records,
                                        const std::vector<std::uint64_t> &straight,
                                        std::uint64_t seed, TAMPER_LOAD tamper)
{
    SYNC_TEST_RESULT result = {static_cast<int>(straight.size()), 0, 0, -1};
    const int ticks = result.ticks;
    // states[t] is the round before tick t and states[t + 1] after it, so the start needs one
    // extra slot.
    std::vector<ROUND_STATE> states(ticks + 1);
    states[0] = start;
    load_round(round, start);
    const auto differs = [&](int t) {
        // The save replaces the stored state on reruns too, so later rollbacks start from the
        // latest run.
        save_round(round, &states[t + 1]);
        if (checksum_round_state(states[t + 1]) == straight[t])
            return false;
        result.first_mismatch = t;
        return true;
    };
    for (int t = 0; t < ticks; t++) {
        run_round_tick(round, records[t], 1);
        if (differs(t))
            return result;
        // Depth is 1 to 8, clamped at the start: t = 2 with depth 5 gives from = 0, so ticks 0 to
        // 2 run again.
        const int depth = 1 + static_cast<int>(mix(seed ^ static_cast<std::uint64_t>(t)) % DEEPEST);
        const int from = std::max(0, t + 1 - depth);
        // A copy, so tampering leaves the stored history intact.
        ROUND_STATE loaded = states[from];
        if (tamper)
            tamper(&loaded, states[t + 1]);
        load_round(round, loaded);
        result.rollbacks++;
        // Ends after tick t again, so the outer loop carries on from the rerun state without
        // another load.
        for (int u = from; u <= t; u++) {
            run_round_tick(round, records[u], 0);
            result.ticks_rerun++;
            if (differs(u))
                return result;
        }
    }
    return result;
}

std::vector<INPUT_RECORD> make_random_records(std::uint64_t seed, int ticks)
{
    // Doubling keeps the two sides' seeds apart, also between neighbouring seeds: 3 gives 6 and 7,
    // 4 gives 8 and 9.
    const std::vector<std::uint16_t> first = make_random_keys(seed * 2, ticks);
    const std::vector<std::uint16_t> second = make_random_keys(seed * 2 + 1, ticks);
    std::vector<INPUT_RECORD> records(ticks);
    for (int t = 0; t < ticks; t++)
        records[t].held = {first[t], second[t]};
    return records;
}
