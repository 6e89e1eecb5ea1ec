// e2e_window.cpp - the game as a desktop window: its title, and its close
// button (a window manager's WM_DELETE_WINDOW request) on the title card, on
// the menu and during a round, once or several times.
#include "harness.h"

#include <string>
#include <vector>

namespace {

void expect_clean_exit(Player &p, const char *when)
{
    // Watched until the game has ended: a box would hold it up.
    std::vector<XWindow> boxes;
    p.wait_until([&] { return !(boxes = p.message_boxes()).empty(); }, 15);
    EXPECT_TRUE(boxes.empty()) << "a message box came up on closing: "
                               << p.message_text(boxes.front());
    const std::optional<int> status = p.process.wait_exit(boxes.empty() ? 0 : 15);
    ASSERT_TRUE(status) << "the game still runs after the close button " << when;
    EXPECT_EQ(*status, 0) << p.process.stderr_text();
    expect_no_sanitizer_report(p.process);
}

class Window : public GameTest {};

TEST_F(Window, IsTitledAndClosesFromTheMenuWithStatusZero)
{
    Player p;
    ASSERT_TRUE(attach(p)) << p.process.stderr_text();
    // Named once the library has opened it.
    EXPECT_TRUE(p.wait_until([&] { return p.x.window_title(p.window) == "ZORVANTS"; }, 15))
        << "the window's title is \"" << p.x.window_title(p.window) << "\"";
    EXPECT_TRUE(p.x.takes_close_requests(p.window));
    ASSERT_TRUE(wait_for_menu(p, 30)) << "the menu never showed";

    p.x.send_close_request(p.window);
    expect_clean_exit(p, "on the menu");
}

TEST_F(Window, ClosesDuringTheTitleCard)
{
    Player p;
    ASSERT_TRUE(attach(p)) << p.process.stderr_text();
    ASSERT_TRUE(p.wait_for_picture(
        [&](const Image &img) { return title_card_colour(img, *art).has_value(); }, 30))
        << "no title card";
    p.x.send_close_request(p.window);
    expect_clean_exit(p, "on the title card");
}

// In a round the close button ends the round as Escape does (the palette
// fades, the round's resources go) and then the game leaves; a close
// button pressed again and again while that happens changes nothing.
TEST_F(Window, EndsARoundAndLeavesWhetherClosedOnceOrRepeatedly)
{
    for (int presses : {1, 4}) {
        SCOPED_TRACE(presses);
        Player p;
        ASSERT_TRUE(reach_menu(p));
        ASSERT_TRUE(start_round(p, 3)) << "Vexia vs Quillane: the round never started";

        for (int i = 0; i < presses; i++)
            p.x.send_close_request(p.window);
        expect_clean_exit(p, "in a round");
    }
}

} // namespace
