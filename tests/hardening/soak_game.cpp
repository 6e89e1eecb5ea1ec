// soak_game.cpp - long play of the real game binary in its window, driven by
// real key events: consecutive matches with the resident memory read back at
// the menu after each, and minutes of random keys from both key sets and the
// menu. scripts/soak.sh runs it and sets the lengths (ZORVANTS_SOAK_MATCHES,
// ZORVANTS_SOAK_KEY_SECONDS) and the binary (ZORVANTS_E2E_GAME).
//
// A hang is judged by progress, not by processor time: the game's loops
// sleep between passes, so a deadlocked game and a waiting one use about
// the same time. Every few seconds the game must show it still moves (its
// round clock turns, its menu answers a key, or its picture changes), and
// it must keep far from a whole core (a loop that spins instead of sleeping).
#include "harness.h"
#include "match.h"
#include "menu.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

int env_int(const char *name, int fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// --- The hang check --------------------------------------------------------

// How often progress is judged and how long the game has to show it. A paced
// game takes a few per cent of a core, and its main thread is runnable
// (on a core or waiting for one) about as little; a loop that spins instead
// takes what the machine gives it, which on a busy machine may be well
// under a whole core, but its thread is runnable all the time.
constexpr double CHECK_SECONDS = 10;
constexpr double PROGRESS_SECONDS = 5;
constexpr double SPINNING_SHARE = 50;
constexpr double SPINNING_RUNNABLE = 80;

struct HangWatch {
    double due = 0;
    std::optional<CpuReading> cpu;
    // What the checks so far found, for the report.
    int checks = 0;
    double highest_share = 0, highest_runnable = 0;
};

// Starts the next interval, over the game `p` (a new one, or the same).
void restart_watch(HangWatch *watch, const Player &p)
{
    watch->due = now_seconds() + CHECK_SECONDS;
    watch->cpu = read_cpu(p.process);
}

void print_watch(const HangWatch &watch)
{
    std::printf("hang checks: %d, the game's highest share of a core %.1f %%, its main thread "
                "runnable at most %.1f %% of the time\n",
                watch.checks, watch.highest_share, watch.highest_runnable);
}

// The game moves on: in a round its clock reads another value (or the round
// ends), at the menu Down moves the highlight, on anything else the picture
// changes. Empty when it does, else what stood still.
std::string standing_still(Player &p, const GameArt &art)
{
    const Image now = p.x.capture(p.window);
    const std::optional<int> clock = read_clock(now, art);
    const std::optional<MenuView> menu = read_menu(now, art);
    if (clock) {
        if (p.wait_for_picture([&](const Image &i) { return read_clock(i, art) != clock; },
                               PROGRESS_SECONDS))
            return "";
        return "the round's clock stood at " + std::to_string(*clock);
    }
    if (menu) {
        const int next = (menu->selected + 1) % NUM_MENU_ENTRIES;
        if (p.press_until({XK_Down},
                          [&](const Image &i) {
                              const std::optional<MenuView> v = read_menu(i, art);
                              return !v || v->selected == next;
                          },
                          PROGRESS_SECONDS))
            return "";
        return "the menu did not answer Down";
    }
    if (p.wait_for_picture([&](const Image &i) { return !(i == now); }, PROGRESS_SECONDS))
        return "";
    return "the window's picture stood still";
}

// When a check is due: the game moves on, keeps far from a whole core and
// sleeps between its passes.
::testing::AssertionResult not_hung(Player &p, const GameArt &art, HangWatch *watch)
{
    if (now_seconds() < watch->due || !p.process.running())
        return ::testing::AssertionSuccess();
    const std::optional<CpuReading> cpu = read_cpu(p.process);
    const std::string still = standing_still(p, art);
    const bool measured = cpu && watch->cpu;
    const double share = measured ? cpu_share(*watch->cpu, *cpu) : 0;
    const double runnable = measured ? runnable_share(*watch->cpu, *cpu) : 0;
    const double span = measured ? cpu->at - watch->cpu->at : 0;
    restart_watch(watch, p);
    watch->checks++;
    watch->highest_share = std::max(watch->highest_share, share);
    watch->highest_runnable = std::max(watch->highest_runnable, runnable);
    if (!p.process.running())
        return ::testing::AssertionSuccess();
    if (still.empty() && share <= SPINNING_SHARE && runnable <= SPINNING_RUNNABLE)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    if (!still.empty())
        failure << "hung: " << still << " for " << PROGRESS_SECONDS << " s; ";
    else
        failure << "a loop spins instead of waiting; ";
    return failure << "over the " << span << " s before, the game took " << share
                   << " % of a core and its main thread was runnable " << runnable
                   << " % of the time";
}

// --- Random keys -----------------------------------------------------------

const std::vector<XKeySym> first_keys = {XK_Up, XK_Down, XK_Left, XK_Right, XK_a,
                                         XK_s,  XK_w,    XK_e,    XK_z};
const std::vector<XKeySym> second_keys = {XK_KP_5, XK_KP_2, XK_KP_1, XK_KP_3, XK_j,
                                          XK_k,    XK_i,    XK_o,    XK_l};
const std::vector<XKeySym> menu_keys = {XK_Up, XK_Down, XK_Left, XK_Right, XK_Return};

// Holds one to three keys of `pool` for a random number of the game's passes,
// from two to a quarter second's worth.
void press_random(Player &p, std::mt19937 &random, const std::vector<XKeySym> &pool)
{
    std::vector<XKeySym> keys;
    const int count = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < count; i++) {
        const XKeySym key = pool[random() % pool.size()];
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    p.tap(keys, 2 + static_cast<int>(random() % 14));
}

// --- The aura's picture, made whole before memory is compared ---------------

// Pixels of the fighters' band (y 200 to 399) in the aura's palette indices,
// 1 to 11. The fighters use colours near some of them too; the aura over a
// fighter adds about a thousand.
int hot_pixels(const Image &img, const GameArt &art)
{
    int hot = 0;
    for (int y = 200; y < 400 && y < img.h; y++)
        for (int x = 0; x < img.w; x++)
            for (int index = 1; index <= 11; index++)
                if (shows(art, img.pixel(x, y), index)) {
                    hot++;
                    break;
                }
    return hot;
}

// A round's pictures keep each turn of the aura the first time it shows, in
// pages that stay the game's once touched (freed memory is kept for the next
// match): a round with more special moves than any before it would raise the
// resident memory for good, which is no leak. So before the matches, in the
// game's second round (from the second on, a round's pictures lie in the same
// place; the first leaves behind what the game keeps for good), Vexia holds
// Down, Forward and hard punch: Down arms the special move on one tick and
// the next starts it, over and over, until the aura, turning a step a drawn
// frame, has shown all its 256 turns.
//
// The wait is for frames drawn with the aura, however few of them a busy
// machine lets the test read: every redraw of the window is at least one
// drawn frame, so the redraws between two pictures that both show the aura
// count, twice the turns over, since the few frames between one special move
// and the next show none.
constexpr int AURA_TURNS = 256;
constexpr long AURA_REDRAWS = 2 * AURA_TURNS;

::testing::AssertionResult turn_the_aura(Player &p, const GameArt &art)
{
    if (!start_round(p, MODE_TWO_PLAYERS) || !leave_round(p))
        return ::testing::AssertionFailure() << "the first round did not start and end";
    const std::optional<Image> first = start_round(p, MODE_TWO_PLAYERS);
    if (!first)
        return ::testing::AssertionFailure() << "the second round did not start";
    const int standing = hot_pixels(*first, art);
    long aura_redraws = 0, aura_seen_at = -1;
    int aura_pictures = 0;
    p.key_down(XK_Down);
    p.key_down(XK_Right);
    p.key_down(XK_a);
    // The deadline only ends a game that stopped drawing or never showed
    // the aura.
    p.wait_for_picture(
        [&](const Image &img) {
            const long redraws = p.x.redraws();
            if (hot_pixels(img, art) > standing + 500) {
                aura_pictures++;
                if (aura_seen_at >= 0)
                    aura_redraws += redraws - aura_seen_at;
                aura_seen_at = redraws;
            } else {
                aura_seen_at = -1;
            }
            return aura_redraws >= AURA_REDRAWS;
        },
        300);
    for (XKeySym key : {XK_a, XK_Right, XK_Down})
        p.key_up(key);
    std::printf("aura: %ld redraws over %d pictures that show it\n", aura_redraws, aura_pictures);
    if (aura_redraws < AURA_REDRAWS)
        return ::testing::AssertionFailure() << "the aura showed over " << aura_redraws
                                             << " redraws only, in " << aura_pictures
                                             << " pictures";
    if (!leave_round(p))
        return ::testing::AssertionFailure() << "Escape did not end the round";
    return ::testing::AssertionSuccess();
}

class Soak : public GameTest {};

TEST_F(Soak, ConsecutiveMatchesKeepMemoryFlat)
{
    const int matches = env_int("ZORVANTS_SOAK_MATCHES", 6);
    const int cut_after = env_int("ZORVANTS_SOAK_MATCH_SECONDS", 0);
    ASSERT_GE(matches, 6) << "memory is compared from the fifth match on";
    Player p;
    ASSERT_TRUE(reach_menu(p));
    ASSERT_TRUE(turn_the_aura(p, *art));
    std::mt19937 random(50);
    std::vector<long> resident;
    HangWatch watch;
    restart_watch(&watch, p);
    // The computer against itself, and each character under a player
    // pressing random keys of its own set.
    const int modes[] = {MODE_VEXIA_VS_QUILLANE, MODE_PLAYER_VS_VEXIA, MODE_PLAYER_VS_QUILLANE,
                         MODE_VEXIA_VS_QUILLANE};
    for (int m = 1; m <= matches; m++) {
        const int mode = modes[m % 4];
        ASSERT_TRUE(start_round(p, mode)) << "match " << m << " did not start";
        const auto &computer = fight_modes[mode].computer;
        const bool played = !computer[SIDE_VEXIA] || !computer[SIDE_QUILLANE];
        // In a one-player mode the player has the keys of the side the
        // computer does not drive.
        const std::vector<XKeySym> &player = computer[SIDE_VEXIA] ? second_keys : first_keys;
        const double start = now_seconds();
        for (bool over = false; !over;) {
            ASSERT_TRUE(p.process.running()) << "match " << m << ": " << p.process.stderr_text();
            ASSERT_LT(now_seconds() - start, 120) << "match " << m << " did not end";
            ASSERT_TRUE(not_hung(p, *art, &watch)) << "match " << m;
            // The short form cuts each match with Escape.
            if (cut_after > 0 && now_seconds() - start > cut_after) {
                ASSERT_TRUE(leave_round(p)) << "match " << m << ": Escape did not end it";
                break;
            }
            if (played) {
                press_random(p, random, player);
                over = read_menu(p.x.capture(p.window), *art).has_value();
            } else {
                const double cut = cut_after > 0 ? start + cut_after - now_seconds() : 120;
                over = wait_for_menu(p, std::max(0.0, std::min(cut, watch.due - now_seconds())))
                           .has_value();
            }
        }
        // Read once the game has made a few passes at the menu.
        ASSERT_TRUE(p.wait_redraws(10, 15));
        resident.push_back(p.process.resident_kib().value_or(0));
        std::printf("match %d (entry %d, %.0f s): resident %ld KiB\n", m, mode,
                    now_seconds() - start, resident.back());
        std::fflush(stdout);
    }
    ASSERT_NO_FATAL_FAILURE(leave_through_exit(p, 30));
    print_watch(watch);

    long highest = 0;
    for (std::size_t i = 4; i < resident.size(); i++)
        highest = std::max(highest, resident[i]);
    std::printf("resident memory: match 5 %ld KiB, match %d %ld KiB, highest from match 5 on %ld "
                "KiB\n",
                resident[4], matches, resident.back(), highest);
    // Flat: a page or two of allocator slack, nothing that grows per match.
    const long allowed = env_int("ZORVANTS_SOAK_GROWTH_KIB", 256);
    EXPECT_LE(resident.back() - resident[4], allowed);
    EXPECT_LE(highest - resident[4], allowed);
}

TEST_F(Soak, RandomKeysFromBothSetsAndTheMenu)
{
    const double seconds = env_int("ZORVANTS_SOAK_KEY_SECONDS", 60);
    std::vector<XKeySym> pool = first_keys;
    pool.insert(pool.end(), second_keys.begin(), second_keys.end());
    pool.insert(pool.end(), menu_keys.begin(), menu_keys.end());
    pool.push_back(XK_Escape);
    std::mt19937 random(2024);
    long presses = 0;
    int games = 0;
    HangWatch watch;
    // What the pictures at the checks showed.
    int in_round = 0, in_menu = 0;
    const double start = now_seconds();
    // "[ Exit ]" may be chosen at random: that game ends well and another
    // one starts.
    while (now_seconds() - start < seconds) {
        auto p = std::make_unique<Player>();
        games++;
        ASSERT_TRUE(attach(*p)) << p->process.stderr_text();
        restart_watch(&watch, *p);
        while (p->process.running() && now_seconds() - start < seconds) {
            if (now_seconds() >= watch.due) {
                const Image shown = p->x.capture(p->window);
                in_round += read_clock(shown, *art).has_value();
                in_menu += read_menu(shown, *art).has_value();
                ASSERT_TRUE(not_hung(*p, *art, &watch));
            }
            // Now and then a rest of a third of a second's passes.
            if (random() % 20 == 0)
                p->wait_redraws(20, 5);
            else
                press_random(*p, random, pool);
            presses++;
        }
        if (p->process.running()) {
            // Time is up: end the round if one is on, then leave the menu.
            if (!wait_for_menu(*p, 1)) {
                ASSERT_TRUE(leave_round(*p)) << p->process.stderr_text();
            }
            ASSERT_NO_FATAL_FAILURE(leave_through_exit(*p, 30));
        } else {
            const std::optional<int> status = p->process.wait_exit(30);
            ASSERT_TRUE(status) << "the game did not end";
            EXPECT_EQ(*status, 0) << p->process.stderr_text();
            expect_no_sanitizer_report(p->process);
        }
    }
    std::printf("random keys: %.0f s, %ld presses, %d games (the others left by Exit); at the hang "
                "checks the picture showed a round %d times, the menu %d times\n",
                now_seconds() - start, presses, games, in_round, in_menu);
    print_watch(watch);
}

} // namespace
