// random.cpp - an additive feedback generator over 31 words, seeded through
// the 16807 multiplicative generator with the first 310 results thrown away.
// These are the rules of the GNU C library's rand() and srand(), which the
// game used first: its recorded rounds keep their numbers, and Windows,
// whose C library has a different rand(), draws the same.
#include "random.h"

#include <array>
#include <cstdint>

namespace {

constexpr int WORDS = RANDOM_WORDS;
// The feedback taps: each new word adds the word three places behind it.
constexpr int SEPARATION = 3;
constexpr int DISCARDED = 10 * WORDS;

constexpr std::uint32_t step(RANDOM_STATE *s)
{
    // Wraps modulo 2^32, as the signed words of the C library do in practice.
    const std::uint32_t sum = s->words[s->front] + s->words[s->rear];
    s->words[s->front] = sum;
    s->front = s->front + 1 == WORDS ? 0 : s->front + 1;
    s->rear = s->rear + 1 == WORDS ? 0 : s->rear + 1;
    // The lowest bit is the least random: dropped.
    return sum >> 1;
}

constexpr RANDOM_STATE seeded_state(unsigned seed)
{
    RANDOM_STATE s;
    s.front = SEPARATION;
    s.rear = 0;
    // The seed is taken as a signed 32-bit number; 0 would fill every word
    // with 0.
    std::int32_t word = seed == 0 ? 1 : static_cast<std::int32_t>(seed);
    s.words[0] = static_cast<std::uint32_t>(word);
    for (int i = 1; i < WORDS; i++) {
        // 16807 * word % (2^31 - 1) without overflow (Schrage's method);
        // division truncates toward zero for a negative seed, as in C.
        const std::int64_t high = word / 127773;
        const std::int64_t low = word % 127773;
        std::int64_t next = 16807 * low - 2836 * high;
        if (next < 0)
            next += 2147483647;
        word = static_cast<std::int32_t>(next);
        s.words[i] = static_cast<std::uint32_t>(word);
    }
    for (int i = 0; i < DISCARDED; i++)
        step(&s);
    return s;
}

// Worked out while compiling: nothing runs before main.
constexpr RANDOM_STATE unseeded = seeded_state(1);
RANDOM_STATE state = unseeded;

// The opponent seeds again from the round clock at every decision, so the
// same seed comes back tick after tick for a whole second: the state it
// gives is kept, and seeding again with it is a copy of 31 words.
unsigned last_seed = 1;
RANDOM_STATE last_seeded = unseeded;

} // namespace

void seed_random(unsigned seed)
{
    if (seed != last_seed) {
        last_seeded = seeded_state(seed);
        last_seed = seed;
    }
    state = last_seeded;
}

int next_random()
{
    return static_cast<int>(step(&state));
}

RANDOM_STATE save_random()
{
    return state;
}

void load_random(const RANDOM_STATE &saved)
{
    state = saved;
}
