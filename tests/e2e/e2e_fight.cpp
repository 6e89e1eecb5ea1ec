// e2e_fight.cpp - a two-player round played on the keyboard: both key sets
// move their fighters, punches land and shorten the struck fighter's bar by
// their damage, and a knock-out shows the result and ends the round.
#include "harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The fighters' band of the screen: both stand on y 200 and are 200 high.
constexpr int BAND_TOP = 200;
constexpr int BAND_BOTTOM = 399;

// Rightmost column of the band that shows anything but the backdrop, or -1.
int rightmost_drawn_column(const Image &img, const GameArt &art)
{
    for (int x = 639; x >= 0; x--)
        if (changed_pixels(img, art, x, BAND_TOP, x, BAND_BOTTOM) > 0)
            return x;
    return -1;
}

// The right-hand bar, read from a picture once two readings in a row agree
// (a picture taken half-way through a redraw could mislead).
std::optional<int> settled_health(Player &p, const GameArt &art, int side, Image *img)
{
    std::optional<int> last;
    std::optional<int> settled;
    wait_for_screen(
        p,
        [&](const Image &i) {
            const std::optional<int> now = read_health(i, art, side);
            if (now && now == last)
                settled = now;
            last = now;
            return settled.has_value();
        },
        3, img);
    return settled;
}

class TwoPlayers : public GameTest {};

TEST_F(TwoPlayers, PunchesShortenTheBarUntilKnockOutEndsTheRound)
{
    XSession x;
    GameProcess game(GameSetup{});
    Player p{x, game};
    ASSERT_TRUE(attach(p, 15)) << game.stderr_text();
    const std::optional<MenuView> menu = wait_for_menu(p, 20);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->selected, 0) << "the menu opens on \"[ 2 Players ]\"";
    x.tap(XK_Return);

    // The round's first picture: full bars, the clock at 60, both fighters
    // standing in their 200-pixel squares from x 50 and x 300, and nothing
    // else drawn over the backdrop in their band or where shouts go.
    Image img;
    std::optional<int> clock = wait_for_round(p, 10, &img);
    ASSERT_TRUE(clock) << "no round after Enter";
    EXPECT_EQ(*clock, 60);
    EXPECT_EQ(read_health(img, *art, 0), 100);
    EXPECT_EQ(read_health(img, *art, 1), 100);
    EXPECT_GT(changed_pixels(img, *art, 50, BAND_TOP, 249, BAND_BOTTOM), 2000);
    EXPECT_GT(changed_pixels(img, *art, 300, BAND_TOP, 499, BAND_BOTTOM), 2000);
    EXPECT_EQ(changed_pixels(img, *art, 0, BAND_TOP, 49, BAND_BOTTOM), 0);
    EXPECT_EQ(changed_pixels(img, *art, 250, BAND_TOP, 299, BAND_BOTTOM), 0);
    EXPECT_EQ(changed_pixels(img, *art, 500, BAND_TOP, 639, BAND_BOTTOM), 0);
    EXPECT_EQ(changed_pixels(img, *art, 0, 45 + text_height(art->font), 639, BAND_TOP - 1), 0);
    EXPECT_EQ(changed_pixels(img, *art, 0, 440, 639, 479), 0) << "no shout at the start";
    EXPECT_EQ(text_mismatch(img, *art, art->round_backdrop, "Vexia", 20, 45, Align::left, 80), 0);
    EXPECT_EQ(
        text_mismatch(img, *art, art->round_backdrop, "Quillane", 620, 45, Align::right, 80), 0);

    // The second player's keypad: right (3) is back for Quillane, who faces
    // left, and walks her away at 5 pixels a tick.
    const int right_before = rightmost_drawn_column(img, *art);
    x.hold_keys({XK_KP_3}, 0.3);
    sleep_seconds(0.3);
    img = x.capture(p.window);
    const int walked = rightmost_drawn_column(img, *art) - right_before;
    EXPECT_GE(walked, 50) << "Quillane did not walk back on keypad 3";
    EXPECT_LE(walked, 140);

    // Vexia walks right to her and punches: first a punch (S, damage 5), then
    // hard punches (A, damage 10). Each press starts one attack, which lands
    // at most once, so the bar shows every health on the way down.
    std::vector<int> healths = {100};
    double knocked_out_at = 0;
    for (int attempt = 0; attempt < 40 && healths.back() > 0; attempt++) {
        x.hold_keys({XK_Right}, 0.45);
        const XKeySym punch = healths.back() == 100 ? XK_s : XK_a;
        x.hold_keys({punch}, 0.3);
        sleep_seconds(0.6);
        const std::optional<int> health = settled_health(p, *art, 1, &img);
        ASSERT_TRUE(health) << "the right-hand bar cannot be read";
        if (*health != healths.back()) {
            healths.push_back(*health);
            if (*health == 0)
                knocked_out_at = now_seconds();
        }
        EXPECT_EQ(read_health(img, *art, 0), 100) << "the idle player took damage";
    }
    const std::vector<int> expected = {100, 95, 85, 75, 65, 55, 45, 35, 25, 15, 5, 0};
    EXPECT_EQ(healths, expected);
    ASSERT_EQ(healths.back(), 0) << "no knock-out";

    // The winner, back in her stance, and the loser say so under the bars.
    EXPECT_TRUE(wait_for_screen(
        p,
        [&](const Image &i) {
            return text_mismatch(i, *art, art->round_backdrop, "You win", 20, 445, Align::left,
                                 80) == 0 &&
                   text_mismatch(i, *art, art->round_backdrop, "You lose", 620, 445,
                                 Align::right, 80) == 0;
        },
        3))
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
