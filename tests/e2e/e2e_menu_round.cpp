// e2e_menu_round.cpp - a whole visit of the game as a player makes it: the
// title card, the menu and its keys, a computer-against-computer round left
// with Escape, and Exit.
#include "harness.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// The menu as the game should draw it, from its own art.
BITMAP *compose_menu(const GameArt &art, int selected, int volume)
{
    static const char *const entries[] = {"[ 2 Players ]",         "[ Player vs Vexia ]",
                                          "[ Player vs Quillane ]", "[ Vexia vs Quillane ]",
                                          "[ Sound: %d ]",          "[ Exit ]"};
    BITMAP *bmp = create_bitmap_ex(8, 640, 480);
    blit(art.menu_backdrop, bmp, 0, 0, 0, 0, 640, 480);
    const int h = art.title_height;
    textprintf_centre_ex(bmp, art.font, 300, h - 60, 0, -1, "ZORVANTS");
    for (int i = 0; i < 6; i++)
        textprintf_centre_ex(bmp, art.font, 320, h + 50 + 30 * i, i == selected ? 80 : 50, -1,
                             entries[i], volume);
    textprintf_centre_ex(bmp, art.font, 320, 430, 0, -1, "A Brambleworx production");
    return bmp;
}

int frame_mismatch(const Image &img, const GameArt &art, BITMAP *expected)
{
    int wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (!shows(art, img.at(x, y), expected->line[y][x]))
                wrong++;
    return wrong;
}

// A frame of the title card: black but for the line of text, all of whose
// pixels share one colour (the palette is being faded). Returns that colour.
std::optional<Rgb> title_card_colour(const Image &img, const GameArt &art)
{
    const char *line = "Brambleworx presents";
    const int length = text_length(art.font, line);
    const int height = text_height(art.font);
    BITMAP *mask = create_bitmap_ex(8, 640, 480);
    clear_to_color(mask, 0);
    textout_centre_ex(mask, art.font, line, 320, 240, 1, -1);
    std::optional<Rgb> colour;
    bool ok = img.w == 640 && img.h == 480 && length > 0 && height > 0;
    for (int y = 0; y < 480 && ok; y++)
        for (int x = 0; x < 640 && ok; x++) {
            const Rgb &p = img.at(x, y);
            if (mask->line[y][x]) {
                if (!colour)
                    colour = p;
                ok = *colour == p;
            } else {
                ok = p.r == 0 && p.g == 0 && p.b == 0;
            }
        }
    destroy_bitmap(mask);
    if (!ok || !colour || (colour->r == 0 && colour->g == 0 && colour->b == 0))
        return std::nullopt;
    return colour;
}

class MenuAndRound : public GameTest {};

TEST_F(MenuAndRound, TitleCardFadesThenMenuIsDrawnExactly)
{
    XSession x;
    GameProcess game(GameSetup{});
    Player p{x, game};
    ASSERT_TRUE(attach(p, 15)) << game.stderr_text();

    // Watch the title card until the menu replaces it.
    int title_frames = 0;
    double brightest = 0;
    Rgb brightest_colour{};
    std::optional<MenuView> view;
    Image menu;
    const double start = now_seconds();
    double first_title = -1, menu_seen = -1;
    while (now_seconds() - start < 20 && game.running()) {
        const Image img = x.capture(p.window);
        if ((view = read_menu(img, *art))) {
            menu = img;
            menu_seen = now_seconds();
            break;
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
    }
    ASSERT_TRUE(view) << "no menu within 20 s";
    ASSERT_GT(title_frames, 0) << "the title card line was never seen";
    // The line is colour 80 faded: each channel the same fraction of it.
    const Rgb full = palette_rgb(*art, 80);
    const double top = std::max({full.r, full.g, full.b});
    const double fraction = std::max({brightest_colour.r, brightest_colour.g,
                                      brightest_colour.b}) / top;
    EXPECT_GT(fraction, 0.5) << "the title card never came near its full colour";
    for (auto [seen, of] : {std::pair{brightest_colour.r, full.r},
                            std::pair{brightest_colour.g, full.g},
                            std::pair{brightest_colour.b, full.b}})
        EXPECT_NEAR(seen, fraction * of, 8);
    // Two slowest fades: well over a second on screen, and no key skips it.
    EXPECT_GT(menu_seen - first_title, 1.0);

    EXPECT_EQ(view->selected, 0);
    EXPECT_EQ(view->volume, 64);
    BITMAP *expected = compose_menu(*art, 0, 64);
    EXPECT_EQ(frame_mismatch(menu, *art, expected), 0);
    destroy_bitmap(expected);
    EXPECT_TRUE(save_screenshot(menu, *art, "menu.png"));

    // Up wraps from the first entry to the last and Down back; Left and Right
    // do nothing away from the sound entry.
    const struct {
        XKeySym key;
        int selected;
    } presses[] = {{XK_Up, 5}, {XK_Down, 0}, {XK_Down, 1}, {XK_Right, 1}, {XK_Left, 1}};
    for (const auto &press : presses) {
        x.tap(press.key);
        sleep_seconds(0.2);
        view = wait_for_menu(p, 5);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->selected, press.selected);
        EXPECT_EQ(view->volume, 64);
    }
    // Holding Down moves one entry only.
    x.hold_keys({XK_Down}, 0.8);
    view = wait_for_menu(p, 5);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->selected, 2);

    leave_through_exit(p);
}

TEST_F(MenuAndRound, ComputerRoundEndsOnEscapeAndMenuKeepsItsEntry)
{
    XSession x;
    GameProcess game(GameSetup{});
    Player p{x, game};
    ASSERT_TRUE(attach(p, 15)) << game.stderr_text();
    ASSERT_TRUE(wait_for_menu(p, 20));
    for (int entry = 1; entry <= 3; entry++) {
        x.tap(XK_Down);
        const std::optional<MenuView> view = wait_for_menu(p, 5);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->selected, entry);
    }
    x.tap(XK_Return);

    // The first picture of the round.
    Image img;
    std::optional<int> clock = wait_for_round(p, 10, &img);
    ASSERT_TRUE(clock) << "no round after Enter";
    const double round_seen = now_seconds();
    EXPECT_EQ(*clock, 60) << "the clock starts at 60";

    // The clock counts down once a second. The computer moves both fighters
    // from the first tick, and a jump may hide the clock or the names for a
    // moment, so they are read from whichever pictures show them. A hidden
    // clock, or a capture delayed by a busy machine, only ever shortens the
    // time a value is seen: each value is seen for at most about a second,
    // and the one between two seen values stood for at least about one.
    std::map<int, double> first_seen, last_seen;
    first_seen[*clock] = last_seen[*clock] = round_seen;
    bool names_seen = false;
    Image shot;
    while (now_seconds() - round_seen < 4.5) {
        const Image i = x.capture(p.window);
        if (const std::optional<int> c = read_clock(i, *art)) {
            first_seen.emplace(*c, now_seconds());
            last_seen[*c] = now_seconds();
            if (*c == 58)
                shot = i;
        }
        names_seen = names_seen ||
                     (text_mismatch(i, *art, art->round_backdrop, "Vexia", 20, 45, Align::left,
                                    80) == 0 &&
                      text_mismatch(i, *art, art->round_backdrop, "Quillane", 620, 45,
                                    Align::right, 80) == 0);
    }
    EXPECT_TRUE(names_seen);
    ASSERT_TRUE(first_seen.count(59) && first_seen.count(57)) << "clock not seen counting";
    EXPECT_GE(first_seen[57] - last_seen[59], 0.75) << "58 stood for less than a second";
    for (const auto &[value, when] : first_seen) {
        EXPECT_GE(value, 56) << "the clock ran ahead";
        EXPECT_LE(last_seen[value] - when, 1.5) << value << " stood for more than a second";
    }
    EXPECT_TRUE(save_screenshot(shot, *art, "round.png"));

    x.tap(XK_Escape);
    const std::optional<MenuView> view = wait_for_menu(p, 10);
    ASSERT_TRUE(view) << "no menu after Escape";
    EXPECT_EQ(view->selected, 3);
    EXPECT_EQ(view->volume, 64);

    leave_through_exit(p);
}

} // namespace
