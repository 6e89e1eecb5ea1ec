// test_allocations.cpp - once a round has started, its ticks and frames take
// nothing from the heap: every malloc-family call is counted between two
// marks, through the sanitizer's hooks in a sanitized build and by wrapping
// the C library's allocator in a plain one.
#include "built_art_fixture.h"
#include "datafile.h"
#include "headless.h"
#include "headless_match.h"
#include "match.h"
#include "online/online_round.h"
#include "round.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// GCC's runtime has the hooks but ships no header for them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void *, std::size_t),
    void (*free_hook)(const volatile void *));
#endif

namespace {

std::atomic<long> allocations{0};
std::atomic<bool> counting{false};

void count_allocation()
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)

namespace {

void on_malloc(const volatile void *, std::size_t)
{
    count_allocation();
}

void on_free(const volatile void *) {}

void install_counter()
{
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    ASSERT_TRUE(installed) << "the sanitizer refused the allocation hooks";
}

} // namespace

#else

// The C library's own entry points, under the names it exports for code
// that replaces malloc.
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);

void *malloc(std::size_t n)
{
    count_allocation();
    return __libc_malloc(n);
}

void *calloc(std::size_t count, std::size_t n)
{
    count_allocation();
    return __libc_calloc(count, n);
}

void *realloc(void *p, std::size_t n)
{
    count_allocation();
    return __libc_realloc(p, n);
}

void *memalign(std::size_t alignment, std::size_t n)
{
    count_allocation();
    return __libc_memalign(alignment, n);
}

void *aligned_alloc(std::size_t alignment, std::size_t n)
{
    count_allocation();
    return __libc_memalign(alignment, n);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t n)
{
    count_allocation();
    void *p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {
void install_counter() {}
} // namespace

#endif

namespace {

// Allocations made by `work`.
template <class Work> long allocations_during(Work work)
{
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return allocations.load();
}

class Allocations : public BuiltArtTest {
protected:
    void SetUp() override
    {
        install_counter();
        BuiltArtTest::SetUp();
    }
};

TEST_F(Allocations, TheCounterSeesTheHeapBeingUsed)
{
    // Each way a round could allocate: the C heap, new, and the library.
    EXPECT_GE(allocations_during([] {
                  void *volatile p = std::malloc(24);
                  std::free(p);
              }),
              1);
    EXPECT_GE(allocations_during([] {
                  std::string *volatile s = new std::string(100, 'x');
                  delete s;
              }),
              1);
    EXPECT_GE(allocations_during([] { destroy_bitmap(create_bitmap(8, 8)); }), 1);
    // The library's formatted text allocates on every call: why the
    // display draws its text another way.
    BITMAP *bmp = create_bitmap(64, 16);
    EXPECT_GE(allocations_during([bmp] { textprintf_ex(bmp, font, 0, 0, 1, -1, "%d", 60); }), 1);
    destroy_bitmap(bmp);
}

TEST_F(Allocations, TicksAndFramesAfterTheRoundStartsTakeNothing)
{
    // Computer against computer: in its first 600 ticks both fighters
    // attack, land hits (bursts) and throw specials (the aura at new turns).
    ASSERT_EQ(set_up_match(MODE_VEXIA_VS_QUILLANE), 1);
    HEADLESS_ROUND round;
    ASSERT_EQ(begin_headless_round(&round, &vexia, &quillane, nullptr, round_kept, nullptr), 1);
    int specials = 0;
    int hits = 0;
    const long during_round = allocations_during([&] {
        for (int tick = 0; tick < 600 && headless_round_running(&round); tick++) {
            step_headless_round(&round);
            draw_round_frame(&round.round);
            specials += vexia.state == STATE_SPECIAL || quillane.state == STATE_SPECIAL;
            hits += vexia.state == STATE_HIT || quillane.state == STATE_HIT;
        }
    });
    end_headless_round(&round);
    end_match();
    EXPECT_EQ(during_round, 0);
    EXPECT_EQ(round.round.ticks, 600);
    EXPECT_GT(specials, 0);
    EXPECT_GT(hits, 0);
}

TEST_F(Allocations, AnOnlineRoundsFramesTakeNothing)
{
    // Both machines' halves in this process, each with its state put in
    // place for its frames, the packets carried over a fixed ring with a
    // delay of a few frames, so that both guess and roll back; one draws.
    ASSERT_EQ(set_up_online_match(), 1);
    static ONLINE_ROUND machines[2];
    static ROUND_STATE live[2];
    for (int side = 0; side < 2; side++) {
        ASSERT_EQ(start_online_round(&machines[side], side, DEFAULT_INPUT_DELAY,
                                     side == 0 ? round_kept : round_unseen, 0),
                  1);
        save_round(&machines[side].round, &live[side]);
    }
    constexpr int DELAY = 5;
    static unsigned char ring[2][DELAY][MAX_PACKET_BYTES];
    static int sizes[2][DELAY];
    int rollbacks = 0;
    const long during_round = allocations_during([&] {
        for (int frame = 0; frame < 600; frame++)
            for (int side = 0; side < 2; side++) {
                ONLINE_ROUND *o = &machines[side];
                const std::int64_t now = frame * 16;
                unsigned char *waiting = ring[1 - side][frame % DELAY];
                if (sizes[1 - side][frame % DELAY] > 0)
                    receive_online_packet(o, waiting, sizes[1 - side][frame % DELAY], now);
                load_round(&o->round, live[side]);
                // Keys that change every few frames, different on each side.
                advance_online_round(o, (frame / (5 + 3 * side)) % 2 ? HELD_RIGHT | HELD_PUNCH2 : HELD_LEFT,
                                     now);
                draw_online_frame(o);
                save_round(&o->round, &live[side]);
                sizes[side][frame % DELAY] = take_online_packet(o, ring[side][frame % DELAY], now);
            }
        rollbacks = read_online_figures(&machines[0], 600 * 16).rollbacks;
    });
    for (ONLINE_ROUND &o : machines)
        end_online_round(&o);
    end_match();
    EXPECT_EQ(during_round, 0);
    EXPECT_GT(rollbacks, 10);
    EXPECT_GT(machines[0].session.tick, 500);
}

} // namespace
