// e2e_fight.cpp - a two-player round played on the keyboard: both key sets
// move their fighters, punches land and shorten the struck fighter's bar by
// their damage, and a knock-out shows the result and ends the round.
//
// Keys are held for a number of the game's passes (it draws once a pass)
// rather than for a time, so a busy machine changes nothing a player does.
#include "harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Passes of the game (60 a second) a walk is held for, and that show
// whatever a punch did: its animation is over long before.
constexpr int WALK_PASSES = 27;
constexpr int PUNCH_SHOWN_PASSES = 60;

class TwoPlayers : public GameTest {};

TEST_F(TwoPlayers, PunchesShortenTheBarUntilKnockOutEndsTheRound)
{
    Player p;
    ASSERT_TRUE(reach_menu(p));

    // The round's first picture: full bars, the clock at 60, both fighters
    // standing in their 200-pixel squares from x 50 and x 300, and nothing
    // else drawn over the backdrop in their band or where shouts go.
    const std::optional<Image> first = start_round(p, 0);
    ASSERT_TRUE(first) << "no round after Enter";
    const Image &img = *first;
    EXPECT_TRUE(fresh_round(img));
    EXPECT_GT(changed_pixels(img, *art, 50, BAND_TOP, 249, BAND_BOTTOM), 2000);
    EXPECT_GT(changed_pixels(img, *art, 300, BAND_TOP, 499, BAND_BOTTOM), 2000);
    EXPECT_EQ(changed_pixels(img, *art, 0, BAND_TOP, 49, BAND_BOTTOM), 0);
    EXPECT_EQ(changed_pixels(img, *art, 250, BAND_TOP, 299, BAND_BOTTOM), 0);
    EXPECT_EQ(changed_pixels(img, *art, 500, BAND_TOP, 639, BAND_BOTTOM), 0);
    EXPECT_EQ(changed_pixels(img, *art, 0, 45 + text_height(art->font), 639, BAND_TOP - 1), 0);
    EXPECT_EQ(changed_pixels(img, *art, 0, 440, 639, 479), 0) << "no shout at the start";
    EXPECT_TRUE(text_shown(img, *art, art->round_backdrop, "Vexia", 20, 45, Align::left, 80));
    EXPECT_TRUE(text_shown(img, *art, art->round_backdrop, "Quillane", 620, 45, Align::right, 80));

    // The second player's keypad: right (3) is back for Quillane, who faces
    // left, and walks her away at 5 pixels a tick; held until she has walked
    // 50 pixels, then let go, she stops.
    const int right_before = rightmost_drawn_column(img, *art);
    ASSERT_TRUE(p.press_until(
        {XK_KP_3},
        [&](const Image &i) { return rightmost_drawn_column(i, *art) - right_before >= 50; }, 15))
        << "Quillane did not walk back on keypad 3";
    ASSERT_TRUE(p.wait_redraws(18, 15));
    const int walked = rightmost_drawn_column(p.x.capture(p.window), *art) - right_before;
    EXPECT_LE(walked, 140) << "Quillane walked on after keypad 3 was let go";

    // Vexia walks right to her and punches: first a punch (S, damage 5), then
    // hard punches (A, damage 10). Each press starts one attack, which lands
    // at most once, so the bar shows every health on the way down.
    std::vector<int> healths = {100};
    double knocked_out_at = 0;
    for (int attempt = 0; attempt < 40 && healths.back() > 0; attempt++) {
        ASSERT_TRUE(p.tap({XK_Right}, WALK_PASSES)) << "the round is no longer drawn";
        const XKeySym punch = healths.back() == 100 ? XK_s : XK_a;
        ASSERT_TRUE(p.tap({punch}));
        // The right-hand bar, once it reads a new health on two pictures in a
        // row (one read half-way through a redraw could mislead), or the
        // punch missed.
        const long give_up = p.x.redraws() + PUNCH_SHOWN_PASSES;
        std::optional<int> last, settled;
        Image shown;
        p.wait_for_picture(
            [&](const Image &i) {
                const std::optional<int> now = read_health(i, *art, 1);
                if (now && now == last && *now != healths.back())
                    settled = now;
                last = now;
                // A picture caught half-way through a redraw reads as no
                // bar: past the give-up point, wait for one that reads.
                return settled || (last && p.x.redraws() >= give_up);
            },
            15, &shown);
        ASSERT_TRUE(last) << "the right-hand bar cannot be read";
        if (settled) {
            healths.push_back(*settled);
            if (*settled == 0)
                knocked_out_at = now_seconds();
        }
        EXPECT_EQ(read_health(shown, *art, 0), 100) << "the idle player took damage";
    }
    const std::vector<int> expected = {100, 95, 85, 75, 65, 55, 45, 35, 25, 15, 5, 0};
    EXPECT_EQ(healths, expected);
    ASSERT_EQ(healths.back(), 0) << "no knock-out";

    // The winner, back in her stance, and the loser say so under the bars.
    EXPECT_TRUE(p.wait_for_picture(
        [&](const Image &i) {
            return text_shown(i, *art, art->round_backdrop, "You win", 20, 445, Align::left, 80) &&
                   text_shown(i, *art, art->round_backdrop, "You lose", 620, 445, Align::right,
                              80);
        },
        5))
        << "no \"You win\" / \"You lose\" after the knock-out";

    // Three clock seconds after the knock-out (two to three seconds of real
    // time, then the fade) the menu is back on the entry that started it.
    const std::optional<MenuView> after = wait_for_menu(p, 10);
    ASSERT_TRUE(after) << "no menu after the knock-out";
    const double ended_after = now_seconds() - knocked_out_at;
    EXPECT_GT(ended_after, 1.5);
    EXPECT_LT(ended_after, 5.0);
    EXPECT_EQ(after->selected, 0);

    leave_through_exit(p);
}

} // namespace
