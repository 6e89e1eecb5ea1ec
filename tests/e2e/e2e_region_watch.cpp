// e2e_region_watch.cpp - the driver's watch of a window region, which the
// input-lag probe times presses by, against the real game's menu: a still
// menu is found still, a press gives the next highlight with a time after
// the press, a part of the window reads back as that part, and a game that
// ends leaves the watch lost rather than waiting.
#include "harness.h"
#include "region_watch.h"

#include <X11/keysym.h>

namespace {

class RegionWatchOnTheMenu : public GameTest {};

TEST_F(RegionWatchOnTheMenu, TimesDownAndKnowsWhenTheGameIsGone)
{
    Player p;
    ASSERT_TRUE(reach_menu(p));
    RegionWatch watch(p, false);
    watch.watch({0, 0, GAME_WIDTH, GAME_HEIGHT});
    const std::optional<Picture> still = watch.wait_still(0.3, 15);
    ASSERT_TRUE(still) << "the menu never held still";
    ASSERT_TRUE(read_menu(still->image, *art));
    EXPECT_EQ(read_menu(still->image, *art)->selected, 0);
    // Redrawn 60 times a second with the same pixels: nothing new to see.
    EXPECT_TRUE(watch.catch_up([&](std::size_t hash) { return hash == still->hash; }));
    Picture none;
    EXPECT_FALSE(watch.next(now_seconds() + 0.2, &none));

    const double pressed = now_seconds();
    p.x.key_down(p.window, XK_Down);
    Picture moved;
    const bool changed = watch.next(pressed + 10, &moved);
    p.x.key_up(XK_Down);
    ASSERT_TRUE(changed) << "Down showed nothing new";
    EXPECT_GE(moved.seen, pressed);
    EXPECT_NE(moved.hash, still->hash);
    const std::optional<MenuView> menu = read_menu(moved.image, *art);
    ASSERT_TRUE(menu) << "the first new picture is not a whole menu";
    EXPECT_EQ(menu->selected, 1);
    EXPECT_EQ(watch.last().hash, moved.hash);
    // A catch-up that refuses what is shown says so.
    EXPECT_FALSE(watch.catch_up([&](std::size_t hash) { return hash == still->hash; }));

    // A part of the window is that part of the whole picture.
    const Rect part = {100, 50, 64, 32};
    watch.watch(part);
    ASSERT_EQ(watch.last().image.w, part.w);
    ASSERT_EQ(watch.last().image.h, part.h);
    const Image whole = p.x.capture(p.window);
    for (int y = 0; y < part.h; y++)
        for (int x = 0; x < part.w; x++)
            ASSERT_EQ(watch.last().image.pixel(x, y), whole.pixel(part.x + x, part.y + y))
                << "at " << x << ", " << y;

    leave_through_exit(p);
    EXPECT_FALSE(watch.next(now_seconds() + 10, &none));
    EXPECT_TRUE(watch.lost());
}

} // namespace
