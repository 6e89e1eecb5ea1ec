// The computer opponent's choice: by the opponent's state, closeness and the
// parity of the round clock, with a clock-seeded random move otherwise.
#include "ai.h"
#include "random.h"
#include "timers.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace {

// The moves a random draw of 0 to 5 stands for.
constexpr std::array<int, 6> draw_moves = {ACTION_JUMP,         ACTION_JUMP_FORWARD, ACTION_JUMP_BACK,
                                           ACTION_WALK_FORWARD, ACTION_WALK_BACK,    ACTION_NONE};

// Gives the draw expected of the computer fighter at this clock. A negative clock wraps to a large
// unsigned seed, so overtime has seeds too. The generator is left one draw past the seed.
int first_draw_after_seed(int clock)
{
    seed_random(static_cast<unsigned>(clock));
    return next_random() % 6;
}

// Turns the draw into its move through draw_moves, so the order of that table is part of what the
// tests check.
int random_move_for(int clock)
{
    return draw_moves[first_draw_after_seed(clock)];
}

// A computer fighter and its opponent, 200 pixels wide, `distance` apart.
struct Pair {
    // The braces zero every field, so whatever the constructor does not set is 0 or null.
    SPRITE own_sprite{}, other_sprite{};
    FIGHTER own{}, other{};

    // The opponent stands at 200 + distance, so a negative distance puts it on the left. The
    // fighters hold pointers to this object's own members; a copied Pair would still point into
    // the original.
    Pair(int opponent_state, int distance, int width = 200)
    {
        own_sprite.w = other_sprite.w = width;
        own_sprite.h = other_sprite.h = 200;
        own_sprite.x = 200;
        other_sprite.x = 200 + distance;
        own.sprite = &own_sprite;
        other.sprite = &other_sprite;
        own.opponent = &other;
        other.opponent = &own;
        own.ai = 1;
        own.health = other.health = 100;
        own.state = STATE_IDLE;
        other.state = opponent_state;
    }

    // Sets the global round clock, which keeps its value after the call.
    int decide(int clock)
    {
        seconds_timer = clock;
        return get_ai_action(&own);
    }
};

// A marker for the expected columns, replaced by the drawn move before any comparison.
constexpr int RANDOM = -1;

// Each row runs at all nine clocks on a new Pair, so no case inherits fighter state from another.
TEST(Ai, DecidesByOpponentStateClosenessAndParity)
{
    struct Case {
        int opponent_state;
        int distance;
        int even_action, odd_action;  // RANDOM: the clock-seeded draw
    };
    // With both sprites 200 wide, the limit of closeness is 100: rows at 99 and -99 expect the
    // close answer, rows at 100 and -100 the far one. An idle opponent at 99 is met with a kick at
    // clock 60 and a hard punch at 59.
    const Case cases[] = {
        {STATE_IDLE, 250, ACTION_WALK_FORWARD, ACTION_WALK_FORWARD},
        {STATE_IDLE, 99, ACTION_KICK, ACTION_HARD_PUNCH},
        {STATE_IDLE, -99, ACTION_KICK, ACTION_HARD_PUNCH},
        {STATE_IDLE, 0, ACTION_KICK, ACTION_HARD_PUNCH},
        {STATE_IDLE, 100, ACTION_WALK_FORWARD, ACTION_WALK_FORWARD},
        {STATE_IDLE, -100, ACTION_WALK_FORWARD, ACTION_WALK_FORWARD},
        {STATE_WALK, 99, ACTION_SPECIAL, ACTION_BLOCK},
        {STATE_WALK, 100, ACTION_HARD_KICK, ACTION_PUNCH},
        {STATE_JUMP, 99, ACTION_WALK_BACK, ACTION_BLOCK},
        {STATE_JUMP, 100, ACTION_HARD_PUNCH, ACTION_JUMP_BACK},
        {STATE_BLOCK, 99, ACTION_KICK, ACTION_HARD_PUNCH},
        {STATE_BLOCK, 100, ACTION_JUMP_FORWARD, ACTION_JUMP_FORWARD},
        {STATE_BLOCK, 400, ACTION_JUMP_FORWARD, ACTION_JUMP_FORWARD},
        {STATE_SPECIAL, 10, ACTION_SPECIAL, ACTION_BLOCK},
        {STATE_SPECIAL, 300, ACTION_SPECIAL, ACTION_BLOCK},
        {STATE_PUNCH, 99, RANDOM, ACTION_SPECIAL},
        {STATE_HARD_PUNCH, 50, RANDOM, ACTION_SPECIAL},
        {STATE_KICK, -30, RANDOM, ACTION_SPECIAL},
        {STATE_HARD_KICK, 99, RANDOM, ACTION_SPECIAL},
        {STATE_PUNCH, 100, RANDOM, RANDOM},
        {STATE_HARD_KICK, 300, RANDOM, RANDOM},
        {STATE_CROUCH, 10, RANDOM, RANDOM},
        {STATE_CROUCH, 300, RANDOM, RANDOM},
        {STATE_HIT, 50, RANDOM, RANDOM},
        {STATE_HIT, 200, RANDOM, RANDOM},
    };
    // Clocks of both parities, including the overtime below zero.
    const int clocks[] = {60, 59, 42, 31, 2, 1, 0, -1, -2};
    for (const Case &c : cases)
        for (int clock : clocks) {
            Pair pair(c.opponent_state, c.distance);
            // Comparing with 0 also works below zero, where -1 % 2 is -1: clock -1 counts as odd
            // and -2 as even.
            bool even = clock % 2 == 0;
            int expected = even ? c.even_action : c.odd_action;
            // Works out the draw before decide runs; this reseeds the generator, which does no
            // harm because decide seeds it again from the same clock.
            if (expected == RANDOM)
                expected = random_move_for(clock);
            EXPECT_EQ(pair.decide(clock), expected)
                << "opponent state " << c.opponent_state << " distance " << c.distance
                << " clock " << clock;
        }
}

TEST(Ai, CloseMeansLessThanHalfTheOwnWidth)
{
    struct Case {
        int width, distance;
        int expected;
    };
    // Half of 100 is 50, so 49 is close and 50 is not; half of 300 is 150, so 149 is close and 150
    // is not. The 99 at width 100 shows that the limit follows the width instead of staying at
    // 100.
    for (const Case c : {Case{100, 49, ACTION_KICK}, Case{100, 50, ACTION_WALK_FORWARD},
                         Case{100, 99, ACTION_WALK_FORWARD}, Case{300, 149, ACTION_KICK},
                         Case{300, 150, ACTION_WALK_FORWARD}}) {
        Pair pair(STATE_IDLE, c.distance, c.width);
        // Clock 10 is even, so a close idle opponent means a kick and a far one a walk forward.
        EXPECT_EQ(pair.decide(10), c.expected) << "width " << c.width << " distance " << c.distance;
    }
}

TEST(Ai, EveryRandomDrawMapsToItsMove)
{
    // Find seeds that give each of the six draws, then check each one.
    std::set<int> seen;
    // Stops once all six draws have turned up; the lower bound keeps the search finite if one
    // never does.
    for (int clock = 60; clock > -10000 && seen.size() < draw_moves.size(); clock--) {
        int r = first_draw_after_seed(clock);
        // insert reports false for a draw already seen, so each draw is checked once, at the first
        // clock that gives it.
        if (!seen.insert(r).second)
            continue;
        // A crouching opponent leaves the move to the draw at both parities, so any clock found
        // will do.
        Pair pair(STATE_CROUCH, 300);
        EXPECT_EQ(pair.decide(clock), draw_moves[r]) << "clock " << clock << " draw " << r;
    }
    // Fails if the search ran out of clocks before every move was checked.
    EXPECT_EQ(seen.size(), draw_moves.size());
}

TEST(Ai, ReseedsFromTheClockOnEveryCall)
{
    for (int clock : {60, 37, 0, -3}) {
        // A random branch uses the first value after the seed; the next
        // value is what the rest of the program draws next.
        seed_random(static_cast<unsigned>(clock));
        // Skips the value the decision itself will use, so that second_value is what should follow
        // it.
        next_random();
        int second_value = next_random();
        // An unrelated seed: the check below can match only if decide seeds from the clock again.
        seed_random(12345);
        Pair crouching(STATE_CROUCH, 300);
        crouching.decide(clock);
        // A decision that drew no number, or more than one, would leave the generator at another
        // place in the sequence.
        EXPECT_EQ(next_random(), second_value) << "clock " << clock;

        // Other branches draw nothing but still reseed.
        seed_random(static_cast<unsigned>(clock));
        int first_value = next_random();
        seed_random(999);
        // An idle opponent at 300 is simply walked towards at either parity, so the first value
        // after the seed must still be unused.
        Pair idle(STATE_IDLE, 300);
        idle.decide(clock);
        EXPECT_EQ(next_random(), first_value) << "clock " << clock;
    }
}

TEST(Ai, SameSituationSameSecondSameAnswerWhateverCameBefore)
{
    // At 250 each of these states leads to a random move, including the punch, which has a fixed
    // answer only when close.
    for (int opponent_state : {STATE_HIT, STATE_PUNCH, STATE_CROUCH}) {
        Pair pair(opponent_state, 250);
        int first = pair.decide(23);
        // Unrelated draws and decisions in between change nothing.
        for (int i = 0; i < 17; i++)
            next_random();
        // This decision also moves the global clock to 24; the decide call below sets it back to
        // 23.
        Pair(STATE_IDLE, 10).decide(24);
        seed_random(4242);
        EXPECT_EQ(pair.decide(23), first) << "opponent state " << opponent_state;
    }
}

TEST(Ai, TwoComputerFightersInOneTickDrawAlike)
{
    // Each faces an opponent that leaves the choice to the draw.
    Pair first(STATE_HIT, 300);
    // State, distance and side all differ from the first pair, so only the shared clock can make
    // the moves agree.
    Pair second(STATE_CROUCH, -250);
    for (int clock = 60; clock > 40; clock--) {
        int a = first.decide(clock);
        // Had the second decision not reseeded, it would take the second number of the sequence
        // instead of the first.
        int b = second.decide(clock);
        EXPECT_EQ(a, b) << "clock " << clock;
        EXPECT_EQ(a, random_move_for(clock)) << "clock " << clock;
    }
}

TEST(Ai, IgnoresItsOwnStateHealthAndFacing)
{
    for (int clock : {60, 59}) {
        // A walking opponent at 40 is close, which gives a special at clock 60 and a block at 59,
        // neither of them drawn.
        Pair pair(STATE_WALK, 40);
        int expected = pair.decide(clock);
        pair.own.state = STATE_HIT;
        pair.own.health = 3;
        pair.own.facing = 1 - pair.own.facing;
        EXPECT_EQ(pair.decide(clock), expected) << "clock " << clock;
    }
}

}  // namespace
