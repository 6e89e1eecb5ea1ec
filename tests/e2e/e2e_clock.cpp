// e2e_clock.cpp - a whole round nobody fights: it lasts the clock's sixty
// seconds and hands back to the menu. Slow by nature (label "slow").
#include "harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <set>

namespace {

class Clock : public GameTest {};

TEST_F(Clock, RoundWithoutKnockOutEndsWhenTheClockRunsOut)
{
    XSession x;
    GameProcess game(GameSetup{});
    Player p{x, game};
    ASSERT_TRUE(attach(p, 15)) << game.stderr_text();
    const std::optional<MenuView> menu = wait_for_menu(p, 20);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->selected, 0);
    // Two players, neither of whom presses a key.
    x.tap(XK_Return);

    std::optional<int> clock = wait_for_round(p, 10);
    ASSERT_TRUE(clock) << "no round after Enter";
    const double started = now_seconds();
    EXPECT_EQ(*clock, 60);

    // Watch the clock until the menu is back.
    std::set<int> seen = {*clock};
    int last = *clock;
    std::optional<MenuView> back;
    double ended = 0;
    while (now_seconds() - started < 80 && game.running()) {
        const Image img = x.capture(p.window);
        if (const std::optional<int> now = read_clock(img, *art)) {
            EXPECT_LE(*now, last) << "the clock went back up";
            last = *now;
            seen.insert(*now);
            EXPECT_EQ(read_health(img, *art, 0), 100);
            EXPECT_EQ(read_health(img, *art, 1), 100);
        } else if ((back = read_menu(img, *art))) {
            ended = now_seconds();
            break;
        }
        sleep_seconds(0.1);
    }
    ASSERT_TRUE(back) << "no menu within 80 s; the clock last read " << last;
    // Sixty clock seconds, then the fade to the menu.
    EXPECT_GE(ended - started, 58.0);
    EXPECT_LE(ended - started, 66.0);
    EXPECT_GE(last, 0) << "the round ran on past 0";
    EXPECT_LE(last, 1) << "the round ended early";
    EXPECT_GE(seen.size(), 50u) << "the clock skipped seconds";
    EXPECT_EQ(back->selected, 0);

    leave_through_exit(p);
}

} // namespace
