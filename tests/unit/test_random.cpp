// test_random.cpp - the game's random stream draws what the GNU C library's
// rand() draws after srand() with the same seed, which the recorded rounds
// were made with.
#include "random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

#if defined(__GLIBC__)

// `count` draws of a generator after seeding it with `seed`.
std::vector<int> draws(void (*seed_with)(unsigned), int (*draw)(), unsigned seed, int count)
{
    std::vector<int> values;
    seed_with(seed);
    for (int i = 0; i < count; i++)
        values.push_back(draw());
    return values;
}

std::vector<int> glibc_draws(unsigned seed, int count)
{
    return draws(srand, rand, seed, count);
}

std::vector<int> game_draws(unsigned seed, int count)
{
    return draws(seed_random, next_random, seed, count);
}

TEST(Random, DrawsAsTheCLibraryDoesFromEverySeed)
{
    std::vector<unsigned> seeds = {
        0,          1,          2,          11025,      127772,     127773,
        127774,     16807,      2147483646, 2147483647, 2147483648, 2147483649,
        4294967294, 4294967295,
    };
    // The round clock seeds the opponent, below 0 too once a knock-out
    // lets the clock run on.
    for (int clock = -10; clock <= 60; clock++)
        seeds.push_back(static_cast<unsigned>(clock));
    // Seeds spread over the whole range, both halves of it.
    for (unsigned i = 0; i < 3000; i++)
        seeds.push_back(i * 2654435761u);
    for (unsigned seed : seeds)
        ASSERT_EQ(game_draws(seed, 40), glibc_draws(seed, 40)) << "seed " << seed;
}

TEST(Random, LongRunsStayInStep)
{
    // Many times round the 31 words of the feedback, where a wrong tap or a
    // lost carry would show.
    for (unsigned seed : {1u, 11025u, 3000000000u})
        EXPECT_EQ(game_draws(seed, 200000), glibc_draws(seed, 200000)) << "seed " << seed;
}

TEST(Random, SeedingAgainWithTheSameSeedStartsTheSameSequenceOver)
{
    // As the opponent seeds: the clock at every decision, the same value
    // for a second of ticks, one draw or a few after each; the first value
    // is 1, the seed the stream starts from unseeded.
    const unsigned seeds[] = {1, 1, 60, 60, 60, 59, 59, 0, 0, 1, 11025, 11025, 60};
    int draws = 1;
    for (unsigned seed : seeds) {
        srand(seed);
        seed_random(seed);
        for (int i = 0; i < draws; i++)
            ASSERT_EQ(next_random(), rand()) << "seed " << seed << ", draw " << i;
        draws = draws % 4 + 1;
    }
}

#else

TEST(Random, DrawsAsTheCLibraryDoesFromEverySeed)
{
    GTEST_SKIP() << "compares with the GNU C library's rand()";
}

#endif

} // namespace
