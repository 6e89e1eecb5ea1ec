// test_audio.cpp - the noise stream: what one buffer holds for each seed,
// how the random generator is used, and a round without a sound driver.
#include "audio.h"
#include "headless.h"
#include "random.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

constexpr int HOLD = 8;
constexpr int VALUES_PER_BUFFER = 256;

using Buffer = std::array<unsigned char, AUDIO_BUFFER_SAMPLES>;

const std::vector<int> cycle_13 = {7, 219, 41, 60, 142, 157, 230, 213, 64, 212, 190, 193, 186};
const std::vector<int> cycle_14 = {3, 251, 101, 126, 161, 112, 76, 246, 29, 38, 15, 67, 117, 74};
const std::vector<int> cycle_9 = {27, 137, 128, 218, 177, 124, 98, 149, 122};

// A seed_random() argument whose first next_random() % 128 is `seed`, found
// by search so the test does not depend on the generator's own numbers.
unsigned seed_source(int seed)
{
    for (unsigned s = 1; s < 1000000; s++) {
        seed_random(s);
        if (next_random() % 128 == seed)
            return s;
    }
    ADD_FAILURE() << "no seed_random value gives seed " << seed;
    return 1;
}

Buffer fill_with_seed(int seed)
{
    Buffer buffer;
    buffer.fill(0xAA);
    seed_random(seed_source(seed));
    fill_buffer(buffer.data());
    return buffer;
}

// The computed values, one per 8 samples from sample 1 on.
std::vector<int> values_of(const Buffer &buffer)
{
    std::vector<int> values;
    for (int k = 0; k < VALUES_PER_BUFFER; k++)
        values.push_back(buffer[1 + HOLD * k]);
    return values;
}

// Which cycle the tail of the values runs round, in order; 0 if none.
int cycle_reached(const std::vector<int> &values)
{
    // Every seed is in its cycle after at most 21 values.
    const size_t settled = 21;
    for (const std::vector<int> *cycle : {&cycle_13, &cycle_14, &cycle_9}) {
        const std::vector<int> &c = *cycle;
        size_t phase = 0;
        while (phase < c.size() && c[phase] != values[settled])
            phase++;
        if (phase == c.size())
            continue;
        bool follows = true;
        for (size_t i = settled; i < values.size(); i++)
            follows = follows && values[i] == c[(phase + i - settled) % c.size()];
        if (follows)
            return static_cast<int>(c.size());
    }
    return 0;
}

TEST(NoiseBuffer, EverySeedStartsAtTheMidpointAndHoldsEachValueForEightSamples)
{
    for (int seed = 0; seed < 128; seed++) {
        SCOPED_TRACE(seed);
        Buffer b = fill_with_seed(seed);
        EXPECT_EQ(b[0], 128);
        for (int i = 1; i < AUDIO_BUFFER_SAMPLES; i++) {
            ASSERT_NE(b[i], 255) << "sample " << i;
            ASSERT_EQ(b[i], b[1 + HOLD * ((i - 1) / HOLD)]) << "sample " << i;
        }
    }
}

TEST(NoiseBuffer, SeedsZeroAndOneFallSilentAtOnce)
{
    for (int seed : {0, 1}) {
        SCOPED_TRACE(seed);
        Buffer b = fill_with_seed(seed);
        EXPECT_EQ(b[0], 128);
        for (int i = 1; i < AUDIO_BUFFER_SAMPLES; i++)
            ASSERT_EQ(b[i], 0) << "sample " << i;
    }
}

TEST(NoiseBuffer, WorkedExamplesWriteTheIteratesNotTheSeed)
{
    struct Case {
        int seed;
        std::vector<int> first_values;
    };
    const Case cases[] = {
        {7, {219, 41, 60, 142}},
        // 255 is written as 0.
        {2, {0, 75, 125, 130, 11, 157, 230, 213}},
        {27, {137, 128, 218, 177, 124, 98, 149, 122, 27, 137}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seed);
        std::vector<int> values = values_of(fill_with_seed(c.seed));
        std::vector<int> head(values.begin(), values.begin() + c.first_values.size());
        EXPECT_EQ(head, c.first_values);
    }
}

TEST(NoiseBuffer, EverySeedEndsInOneOfThreeCycles)
{
    std::array<int, 15> seeds_per_cycle{};
    std::vector<int> nine_cycle_seeds;
    for (int seed = 2; seed < 128; seed++) {
        int cycle = cycle_reached(values_of(fill_with_seed(seed)));
        EXPECT_NE(cycle, 0) << "seed " << seed;
        seeds_per_cycle[cycle]++;
        if (cycle == 9)
            nine_cycle_seeds.push_back(seed);
    }
    EXPECT_EQ(seeds_per_cycle[13], 77);
    EXPECT_EQ(seeds_per_cycle[14], 36);
    EXPECT_EQ(seeds_per_cycle[9], 13);
    EXPECT_EQ(nine_cycle_seeds,
              (std::vector<int>{8, 12, 17, 25, 27, 47, 71, 72, 78, 98, 103, 122, 124}));
}

TEST(NoiseBuffer, LastSevenSamplesCarryTheLastValue)
{
    // Seed 27 runs round the 9-cycle from its second member, so value k
    // (counting from 1) is member k mod 9: the 255th is 218, the 256th 177.
    Buffer b = fill_with_seed(27);
    for (int i = AUDIO_BUFFER_SAMPLES - 15; i < AUDIO_BUFFER_SAMPLES - 7; i++)
        EXPECT_EQ(b[i], cycle_9[255 % 9]) << "sample " << i;
    for (int i = AUDIO_BUFFER_SAMPLES - 7; i < AUDIO_BUFFER_SAMPLES; i++)
        EXPECT_EQ(b[i], cycle_9[256 % 9]) << "sample " << i;
}

TEST(NoiseBuffer, EachBufferTakesExactlyOneDrawFromTheRandomGenerator)
{
    Buffer b;
    seed_random(4321);
    fill_buffer(b.data());
    int after_fill = next_random();
    seed_random(4321);
    next_random();
    int second = next_random();
    EXPECT_EQ(after_fill, second);
}

// The generator's next few draws, to see whether someone drew or reseeded.
std::vector<int> next_draws()
{
    std::vector<int> draws;
    for (int i = 0; i < 4; i++)
        draws.push_back(next_random());
    return draws;
}

std::vector<int> draws_after(unsigned seed, int skipped)
{
    seed_random(seed);
    for (int i = 0; i < skipped; i++)
        next_random();
    return next_draws();
}

TEST(NoiseStream, WithoutASoundDriverNothingRunsAndTheGeneratorIsLeftAlone)
{
    start_headless_allegro();
    use_audio = 0;
    seed_random(777);
    init_audio();
    for (int tick = 0; tick < 30; tick++)
        update_audio();
    end_audio();
    std::vector<int> got = next_draws();
    EXPECT_EQ(got, draws_after(777, 0));
}

TEST(NoiseStream, ARoundReseedsAndDrawsOneSeedPerFreeBuffer)
{
    start_headless_allegro();
    const int ticks = 12;

    // Which ticks a fresh stream of this format has a free buffer on here;
    // every buffer filled costs one draw, and a tick fills one at most.
    std::vector<int> free_by_tick(ticks + 1, 0);
    AUDIOSTREAM *probe = play_audio_stream(AUDIO_BUFFER_SAMPLES, 8, 0, AUDIO_FREQUENCY, 64, 128);
    if (probe) {
        for (int tick = 1; tick <= ticks; tick++) {
            free_by_tick[tick] = free_by_tick[tick - 1];
            if (get_audio_stream_buffer(probe)) {
                free_by_tick[tick]++;
                free_audio_stream_buffer(probe);
            }
        }
        stop_audio_stream(probe);
    }

    use_audio = 1;
    for (int tick = 0; tick <= ticks; tick++) {
        SCOPED_TRACE(tick);
        seed_random(777);
        init_audio();
        for (int i = 0; i < tick; i++)
            update_audio();
        std::vector<int> got = next_draws();
        EXPECT_EQ(got, draws_after(AUDIO_FREQUENCY, free_by_tick[tick]));
        end_audio();
    }
    use_audio = 0;
}

}  // namespace
