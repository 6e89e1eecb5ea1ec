// e2e_window.cpp - the game as a desktop window: its title, and its close
// button (a window manager's WM_DELETE_WINDOW request) on the title card, on
// the menu and during a round, once or several times.
#include "harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <string>

namespace {

// What a window manager sends when its close button is pressed.
void send_close_request(XSession &x, XWindow window)
{
    Display *dpy = x.display();
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &event);
    XFlush(dpy);
}

std::string window_title(XSession &x, XWindow window)
{
    char *name = nullptr;
    std::string title;
    if (XFetchName(x.display(), window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// The game's window asks to be told of its close button rather than be
// killed by the window manager.
bool takes_close_requests(XSession &x, XWindow window)
{
    Atom *protocols = nullptr;
    int count = 0;
    bool found = false;
    const Atom wanted = XInternAtom(x.display(), "WM_DELETE_WINDOW", False);
    if (XGetWMProtocols(x.display(), window, &protocols, &count)) {
        for (int i = 0; i < count; i++)
            found = found || protocols[i] == wanted;
        XFree(protocols);
    }
    return found;
}

void expect_clean_exit(GameProcess &game, const char *when)
{
    const std::optional<int> status = game.wait_exit(10);
    ASSERT_TRUE(status) << "the game still runs after the close button " << when;
    EXPECT_EQ(*status, 0) << game.stderr_text();
    EXPECT_FALSE(game.message_text()) << "a message box came up on closing";
    expect_no_sanitizer_report(game);
}

class Window : public GameTest {};

TEST_F(Window, IsTitledAndClosesFromTheMenuWithStatusZero)
{
    XSession x;
    GameProcess game(GameSetup{});
    Player p{x, game};
    ASSERT_TRUE(attach(p, 15)) << game.stderr_text();
    EXPECT_EQ(window_title(x, p.window), "ZORVANTS");
    EXPECT_TRUE(takes_close_requests(x, p.window));
    ASSERT_TRUE(wait_for_menu(p, 20)) << "the menu never showed";

    send_close_request(x, p.window);
    expect_clean_exit(game, "on the menu");
}

TEST_F(Window, ClosesDuringTheTitleCard)
{
    XSession x;
    GameProcess game(GameSetup{});
    Player p{x, game};
    ASSERT_TRUE(attach(p, 15)) << game.stderr_text();
    // The window shows as the title card starts: close it there.
    send_close_request(x, p.window);
    expect_clean_exit(game, "on the title card");
}

// In a round the close button ends the round as Escape does (the palette
// fades, the round's resources go) and then the game leaves; a close
// button pressed again and again while that happens changes nothing.
TEST_F(Window, EndsARoundAndLeavesWhetherClosedOnceOrRepeatedly)
{
    for (int presses : {1, 4}) {
        SCOPED_TRACE(presses);
        XSession x;
        GameProcess game(GameSetup{});
        Player p{x, game};
        ASSERT_TRUE(attach(p, 15)) << game.stderr_text();
        ASSERT_TRUE(wait_for_menu(p, 20));
        ASSERT_TRUE(select_entry(p, 3)) << "Vexia vs Quillane";
        x.tap(XK_Return);
        ASSERT_TRUE(wait_for_round(p, 15)) << "the round never started";

        for (int i = 0; i < presses; i++)
            send_close_request(x, p.window);
        expect_clean_exit(game, "in a round");
    }
}

} // namespace
