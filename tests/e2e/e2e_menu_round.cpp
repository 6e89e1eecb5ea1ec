// e2e_menu_round.cpp - a whole visit of the game as a player makes it: the
// title card, the menu and its keys, a computer-against-computer round left
// with Escape, and Exit.
#include "harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

class MenuAndRound : public GameTest {};

TEST_F(MenuAndRound, TitleCardFadesThenMenuIsDrawnExactly)
{
    Player p;
    ASSERT_TRUE(attach(p)) << p.process.stderr_text();

    // Every picture of the title card until the menu replaces it.
    int title_frames = 0;
    double brightest = 0;
    Rgb brightest_colour{};
    double first_title = -1, menu_seen = -1;
    const std::optional<Image> menu = p.wait_for_picture(
        [&](const Image &img) {
            if (read_menu(img, *art)) {
                menu_seen = now_seconds();
                return true;
            }
            if (const std::optional<Rgb> c = title_card_colour(img, *art)) {
                if (first_title < 0)
                    first_title = now_seconds();
                title_frames++;
                const double level = c->r + c->g + c->b;
                if (level > brightest) {
                    brightest = level;
                    brightest_colour = *c;
                }
            }
            return false;
        },
        30);
    ASSERT_TRUE(menu) << "no menu within 30 s";
    ASSERT_GT(title_frames, 0) << "the title card line was never seen";
    // The line is colour 80 faded: each channel the same fraction of it.
    const Rgb full = palette_rgb(*art, 80);
    const double top = std::max({full.r, full.g, full.b});
    const double fraction =
        std::max({brightest_colour.r, brightest_colour.g, brightest_colour.b}) / top;
    EXPECT_GT(fraction, 0.5) << "the title card never came near its full colour";
    for (auto [seen, of] : {std::pair{brightest_colour.r, full.r},
                            std::pair{brightest_colour.g, full.g},
                            std::pair{brightest_colour.b, full.b}})
        EXPECT_NEAR(seen, fraction * of, 8);
    // Two slowest fades: well over a second on screen, and no key skips it.
    EXPECT_GT(menu_seen - first_title, 1.0);

    std::optional<MenuView> view = read_menu(*menu, *art);
    EXPECT_EQ(view->selected, 0);
    EXPECT_EQ(view->volume, 64);
    BITMAP *expected = compose_menu(*art, 0, 64);
    EXPECT_EQ(frame_mismatch(*menu, *art, expected), 0);
    destroy_bitmap(expected);
    EXPECT_TRUE(save_screenshot(*menu, *art, "menu.png"));

    // Up wraps from the first entry to the last and Down back; Left and Right
    // do nothing away from the sound entry: held while the game draws a few
    // passes, they leave the menu as it was.
    const struct {
        const char *name;
        XKeySym key;
        int selected;
    } presses[] = {{"Up", XK_Up, 5},
                   {"Down", XK_Down, 0},
                   {"Down", XK_Down, 1},
                   {"Right", XK_Right, 1},
                   {"Left", XK_Left, 1}};
    for (const auto &press : presses) {
        SCOPED_TRACE(press.name);
        if (press.selected != view->selected) {
            view = press_in_menu(p, press.key, press.selected);
            ASSERT_TRUE(view) << "the menu did not move to entry " << press.selected;
        } else {
            ASSERT_TRUE(p.tap({press.key})) << "the menu is no longer drawn";
            view = wait_for_menu(p, 5);
            ASSERT_TRUE(view);
            EXPECT_EQ(view->selected, press.selected);
        }
        EXPECT_EQ(view->volume, 64);
    }
    // Holding Down moves one entry only, however many passes it is held for.
    p.key_down(XK_Down);
    ASSERT_TRUE(p.wait_for_picture(menu_shows(2), 15)) << "Down did not move the menu";
    int elsewhere = 0;
    const long held_until = p.x.redraws() + 48;
    p.wait_for_picture(
        [&](const Image &img) {
            elsewhere += !menu_shows(2)(img);
            return p.x.redraws() >= held_until;
        },
        30);
    p.key_up(XK_Down);
    EXPECT_GE(p.x.redraws(), held_until) << "the menu stopped being drawn";
    EXPECT_EQ(elsewhere, 0) << "a held Down moved the menu again";
    view = wait_for_menu(p, 5);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->selected, 2);

    leave_through_exit(p);
}

// A key pressed and let go at once, between two of the game's readings,
// still counts: each such Down moves the menu one entry.
TEST_F(MenuAndRound, DownTappedFasterThanAPassStillMovesTheMenu)
{
    Player p;
    ASSERT_TRUE(reach_menu(p));
    for (int entry = 1; entry <= 3; entry++) {
        p.x.key_down(p.window, XK_Down);
        p.x.key_up(XK_Down);
        ASSERT_TRUE(p.wait_for_picture(menu_shows(entry), 15))
            << "a tap of Down was lost on the way to entry " << entry;
        // The next tap comes after the game has drawn the move.
        ASSERT_TRUE(p.wait_redraws(2, 15));
    }
    leave_through_exit(p);
}

TEST_F(MenuAndRound, ComputerRoundEndsOnEscapeAndMenuKeepsItsEntry)
{
    Player p;
    ASSERT_TRUE(reach_menu(p));
    for (int entry = 1; entry <= 3; entry++)
        ASSERT_TRUE(press_in_menu(p, XK_Down, entry)) << "Down did not reach entry " << entry;

    // The first picture of the round.
    const std::optional<Image> first = start_round(p, 3);
    ASSERT_TRUE(first) << "no round after Enter";
    const double round_seen = now_seconds();
    const std::optional<int> clock = read_clock(*first, *art);
    EXPECT_EQ(*clock, 60) << "the clock starts at 60";

    // The clock counts down once a second, watched until it reads 56. The
    // computer moves both fighters from the first tick, and a jump may hide
    // the clock or the names for a moment, so they are read from whichever
    // pictures show them. A hidden clock, or a reading delayed by a busy
    // machine, only ever shortens the time a value is seen: each value is
    // seen for at most about a second, and the one between two seen values
    // stood for at least about one.
    std::map<int, double> first_seen, last_seen;
    first_seen[*clock] = last_seen[*clock] = round_seen;
    bool names_seen = false;
    Image shot;
    const bool counted = p.wait_for_picture(
                              [&](const Image &i) {
                                  const std::optional<int> c = read_clock(i, *art);
                                  if (c) {
                                      first_seen.emplace(*c, now_seconds());
                                      last_seen[*c] = now_seconds();
                                      if (*c == 58)
                                          shot = i;
                                  }
                                  names_seen =
                                      names_seen ||
                                      (text_shown(i, *art, art->round_backdrop, "Vexia", 20, 45,
                                                  Align::left, 80) &&
                                       text_shown(i, *art, art->round_backdrop, "Quillane", 620,
                                                  45, Align::right, 80));
                                  return c && *c <= 56;
                              },
                              15)
                              .has_value();
    ASSERT_TRUE(counted) << "the clock did not count down to 56";
    EXPECT_TRUE(names_seen);
    ASSERT_TRUE(first_seen.count(59) && first_seen.count(57)) << "clock not seen counting";
    EXPECT_GE(first_seen[57] - last_seen[59], 0.75) << "58 stood for less than a second";
    for (const auto &[value, when] : first_seen) {
        EXPECT_GE(value, 56) << "the clock skipped 56";
        if (value > 56) {
            EXPECT_LE(last_seen[value] - when, 1.5) << value << " stood for more than a second";
        }
    }
    EXPECT_TRUE(save_screenshot(shot, *art, "round.png"));

    const std::optional<MenuView> view = leave_round(p);
    ASSERT_TRUE(view) << "no menu after Escape";
    EXPECT_EQ(view->selected, 3);
    EXPECT_EQ(view->volume, 64);

    leave_through_exit(p);
}

} // namespace
