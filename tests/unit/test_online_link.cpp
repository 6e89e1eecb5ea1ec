// test_online_link.cpp - whole online rounds of the real game between two
// machines simulated in one process (online_sim.h), over a table of links:
// no desync, both machines settle the same ticks, and those are the ticks
// of the two key streams played as a local round. A machine frozen for
// longer than the silence rule ends the round on both with its reason.
#include "built_art_fixture.h"
#include "online_sim.h"

#include <gtest/gtest.h>

namespace {

class OnlineLink : public BuiltArtTest {};

LINK_PROFILE link_of(int rtt, int jitter, int loss)
{
    LINK_PROFILE link;
    link.rtt_ms = rtt;
    link.jitter_ms = jitter;
    link.loss_percent = loss;
    return link;
}

TEST_F(OnlineLink, EveryLinkOfTheTableSettlesTheTicksOfTheLocalReplay)
{
    struct Case {
        const char *what;
        LINK_PROFILE link;
        std::uint64_t seed; // 2: a knock-out at tick 3420; 10: one in the last seconds
    };
    std::vector<Case> cases = {
        {"a perfect link", link_of(0, 0, 0), 2},
        {"60 ms", link_of(60, 5, 2), 10},
        {"120 ms", link_of(120, 10, 5), 2},
        {"200 ms", link_of(200, 20, 5), 10},
        {"300 ms", link_of(300, 30, 10), 2},
        {"no jitter, much loss", link_of(120, 0, 10), 3},
    };
    Case repeats = {"packets twice and reordered", link_of(120, 30, 10), 10};
    repeats.link.duplicate_percent = 10;
    repeats.link.reorder_percent = 10;
    Case late_and_fast = {"a late start and a fast clock", link_of(200, 10, 2), 2};
    late_and_fast.link.start_gap_ms = 150;
    late_and_fast.link.fast_permille = 40;
    Case paused = {"a machine frozen for 2.5 s", link_of(60, 5, 2), 2};
    paused.link.pause_side = 1;
    paused.link.pause_at_ms = 20000;
    paused.link.pause_ms = 2500;
    cases.insert(cases.end(), {repeats, late_and_fast, paused});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SIMULATED_ROUND round;
        ASSERT_EQ(simulate_online_round(c.link, c.seed, DEFAULT_INPUT_DELAY, &round), 1);
        EXPECT_EQ(simulated_round_desynced(round), 0);
        EXPECT_EQ(round.endings[0].reason, ONLINE_OVER);
        EXPECT_EQ(round.endings[1].reason, ONLINE_OVER);
        EXPECT_EQ(round.online[0].trace, round.online[1].trace);
        EXPECT_EQ(round.online[0].trace, round.replay.trace);
        EXPECT_EQ(round.online[0].ticks, round.replay.ticks);
        EXPECT_EQ(simulated_round_agrees(round), 1);
        EXPECT_LT(round.replay.clock, 60);
        for (const ONLINE_FIGURES &f : round.figures) {
            EXPECT_LE(f.deepest_rollback, MAX_ROLLBACK);
            // Whatever the link did, nothing came that a good sender would
            // not send.
            for (int reason = DROP_TRUNCATED; reason <= DROP_FAR_TICK; reason++)
                EXPECT_EQ(f.dropped[reason], 0) << packet_drop_names[reason];
            if (c.link.rtt_ms == 0) {
                EXPECT_EQ(f.rollbacks, 0);
            }
        }
        if (c.link.pause_side >= 0) {
            EXPECT_GE(round.figures[1 - c.link.pause_side].stalls, 100);
        }
    }
}

TEST_F(OnlineLink, AMachineFrozenLongerThanTheSilenceRuleEndsTheRoundOnBoth)
{
    LINK_PROFILE link = link_of(60, 5, 2);
    link.pause_side = 0;
    link.pause_at_ms = 10000;
    link.pause_ms = 5000;
    SIMULATED_ROUND round;
    ASSERT_EQ(simulate_online_round(link, 2, DEFAULT_INPUT_DELAY, &round), 1);
    EXPECT_EQ(round.endings[0].reason, ONLINE_LOST);
    EXPECT_EQ(round.endings[1].reason, ONLINE_LOST);
    // The other machine gave up 3 s into the pause, and the frozen one
    // heard why as soon as it woke.
    EXPECT_LT(round.seconds, 10 + 5 + 1);
    EXPECT_EQ(simulated_round_desynced(round), 0);
}

} // namespace
