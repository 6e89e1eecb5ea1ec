// soak_game.cpp - long play of the real game binary in its window, driven by
// real key events: consecutive matches with the resident memory read back at
// the menu after each, and minutes of random keys from both key sets and the
// menu. scripts/soak.sh runs it and sets the lengths (ZORVANTS_SOAK_MATCHES,
// ZORVANTS_SOAK_KEY_SECONDS) and the binary (ZORVANTS_E2E_GAME).
#include "harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

int env_int(const char *name, int fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// A field of /proc/PID/status in KiB, 0 when it cannot be read.
long status_kib(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

// User and system CPU time used so far, in clock ticks. The game's loops
// never sleep, so a game whose CPU time stands still has hung.
long cpu_ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15)
            stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// The menu entries of the matches: who the computer drives.
enum { MENU_TWO_PLAYERS = 0, MENU_VS_VEXIA = 1, MENU_VS_QUILLANE = 2, MENU_CPU_CPU = 3, MENU_EXIT = 5 };

const std::vector<XKeySym> first_keys = {XK_Up, XK_Down, XK_Left, XK_Right, XK_a,
                                         XK_s,  XK_w,    XK_e,    XK_z};
const std::vector<XKeySym> second_keys = {XK_KP_5, XK_KP_2, XK_KP_1, XK_KP_3, XK_j,
                                          XK_k,    XK_i,    XK_o,    XK_l};
const std::vector<XKeySym> menu_keys = {XK_Up, XK_Down, XK_Left, XK_Right, XK_Return};

// Holds one to three keys of `pool` for a random time of a few ticks to a
// quarter second.
void press_random(XSession &x, std::mt19937 &random, const std::vector<XKeySym> &pool)
{
    std::vector<XKeySym> keys;
    const int count = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < count; i++)
        keys.push_back(pool[random() % pool.size()]);
    for (XKeySym k : keys)
        x.key_down(k);
    sleep_seconds(0.03 + (random() % 220) / 1000.0);
    for (XKeySym k : keys)
        x.key_up(k);
}

class Soak : public GameTest {};

TEST_F(Soak, ConsecutiveMatchesKeepMemoryFlat)
{
    const int matches = env_int("ZORVANTS_SOAK_MATCHES", 6);
    const int cut_after = env_int("ZORVANTS_SOAK_MATCH_SECONDS", 0);
    ASSERT_GE(matches, 6) << "memory is compared from the fifth match on";
    XSession x;
    GameProcess game(GameSetup{});
    Player p{x, game};
    ASSERT_TRUE(attach(p, 20)) << game.stderr_text();
    ASSERT_TRUE(wait_for_menu(p, 30));
    std::mt19937 random(50);
    std::vector<long> resident;
    // The computer against itself, and each character under a player
    // pressing random keys of its own set.
    const int modes[] = {MENU_CPU_CPU, MENU_VS_VEXIA, MENU_VS_QUILLANE, MENU_CPU_CPU};
    for (int m = 1; m <= matches; m++) {
        const int mode = modes[m % 4];
        p.x.focus(p.window);
        ASSERT_TRUE(select_entry(p, mode)) << "match " << m;
        bool round = false;
        for (int attempt = 0; attempt < 3 && !round; attempt++) {
            x.tap(XK_Return);
            round = wait_for_screen(
                p, [&](const Image &i) { return read_clock(i, *art).has_value(); }, 5);
        }
        ASSERT_TRUE(round) << "match " << m << " did not start";
        const std::vector<XKeySym> &player =
            mode == MENU_VS_VEXIA ? second_keys : first_keys;
        const double start = now_seconds();
        bool over = false;
        while (!over) {
            ASSERT_TRUE(game.running()) << "match " << m << ": " << game.stderr_text();
            ASSERT_LT(now_seconds() - start, 120) << "match " << m << " did not end";
            if (mode == MENU_VS_VEXIA || mode == MENU_VS_QUILLANE)
                press_random(x, random, player);
            else
                sleep_seconds(0.5);
            // The short form cuts each match with Escape.
            if (cut_after > 0 && now_seconds() - start > cut_after)
                x.tap(XK_Escape);
            over = read_menu(x.capture(p.window), *art).has_value();
        }
        sleep_seconds(0.5);
        resident.push_back(status_kib(game.pid(), "VmRSS"));
        std::printf("match %d (entry %d, %.0f s): resident %ld KiB\n", m, mode,
                    now_seconds() - start, resident.back());
        std::fflush(stdout);
    }
    ASSERT_NO_FATAL_FAILURE(leave_through_exit(p, 30));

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
    XSession x;
    std::mt19937 random(2024);
    long presses = 0;
    int games = 0;
    // What the samples every ten seconds showed.
    int in_round = 0, in_menu = 0;
    const double start = now_seconds();
    // "[ Exit ]" may be chosen at random: that game ends well and another
    // one starts.
    while (now_seconds() - start < seconds) {
        auto game = std::make_unique<GameProcess>(GameSetup{});
        games++;
        Player p{x, *game};
        ASSERT_TRUE(attach(p, 20)) << game->stderr_text();
        long last_cpu = cpu_ticks(game->pid());
        double last_check = now_seconds();
        while (game->running() && now_seconds() - start < seconds) {
            p.x.focus(p.window);
            if (random() % 20 == 0)
                sleep_seconds(0.3);
            else
                press_random(x, random, pool);
            presses++;
            if (now_seconds() - last_check > 10) {
                const Image shown = x.capture(p.window);
                in_round += read_clock(shown, *art).has_value();
                in_menu += read_menu(shown, *art).has_value();
                const long cpu = cpu_ticks(game->pid());
                if (game->running()) {
                    ASSERT_GT(cpu, last_cpu) << "the game stopped running: hung";
                }
                last_cpu = cpu;
                last_check = now_seconds();
            }
        }
        if (game->running()) {
            // Time is up: end the round if one is on, then leave the menu.
            for (int attempt = 0; attempt < 3 && !wait_for_menu(p, attempt ? 5 : 1); attempt++) {
                p.x.focus(p.window);
                x.tap(XK_Escape);
            }
            p.x.focus(p.window);
            ASSERT_TRUE(wait_for_menu(p, 10)) << game->stderr_text();
            ASSERT_TRUE(select_entry(p, MENU_EXIT));
            x.tap(XK_Return);
        }
        const std::optional<int> status = game->wait_exit(30);
        ASSERT_TRUE(status) << "the game did not end";
        EXPECT_EQ(*status, 0) << game->stderr_text();
        expect_no_sanitizer_report(*game);
    }
    std::printf("random keys: %.0f s, %ld presses, %d games (the others left by Exit); samples "
                "showed a round %d times, the menu %d times\n",
                now_seconds() - start, presses, games, in_round, in_menu);
}

} // namespace
