// e2e_clock.cpp - a whole round nobody fights: it lasts the clock's sixty
// seconds and hands back to the menu. Slow by nature (label "slow").
#include "harness.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class Clock : public GameTest {};

TEST_F(Clock, RoundWithoutKnockOutEndsWhenTheClockRunsOut)
{
    Player p;
    ASSERT_TRUE(reach_menu(p));
    // Two players, neither of whom presses a key.
    const std::optional<Image> first = start_round(p, 0);
    ASSERT_TRUE(first) << "no round after Enter";
    const double started = now_seconds();
    const std::optional<int> clock = read_clock(*first, *art);
    EXPECT_EQ(*clock, 60);

    // Every picture until the menu is back.
    std::set<int> seen = {*clock};
    int last = *clock, went_up = 0, bars_down = 0;
    std::optional<MenuView> back;
    double ended = 0;
    p.wait_for_picture(
        [&](const Image &img) {
            if (const std::optional<int> now = read_clock(img, *art)) {
                went_up += *now > last;
                last = *now;
                seen.insert(*now);
                bars_down += read_health(img, *art, 0) != 100 || read_health(img, *art, 1) != 100;
            } else if ((back = read_menu(img, *art))) {
                ended = now_seconds();
            }
            return back.has_value();
        },
        80);
    ASSERT_TRUE(back) << "no menu within 80 s; the clock last read " << last;
    EXPECT_EQ(went_up, 0) << "the clock went back up";
    EXPECT_EQ(bars_down, 0) << "pictures where a bar was not full, with nobody fighting";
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
