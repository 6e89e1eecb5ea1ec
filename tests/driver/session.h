// session.h - a program on an X server of its own and the connection that
// plays it. Waits for its window; presses keys and holds them until the
// picture answers; waits for a picture or any other condition with a
// deadline, woken by the X server's reports (a redraw, a window coming or
// going) and by the program's end rather than by a clock; dismisses its
// message boxes as a person would; ends it. Knows nothing of the game.
#ifndef DRIVER_SESSION_H
#define DRIVER_SESSION_H

#include "deadline.h"
#include "program.h"
#include "x_client.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using PictureCheck = std::function<bool(const Image &)>;

class Session {
public:
    explicit Session(const ProgramSetup &setup);
    virtual ~Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The program, and the connection to its X server (not connected when
    // the program has none).
    Program process;
    XClient x;
    // The window played, once attached.
    XWindow window = 0;

    // Waits for a window that matches, then focuses and watches it. False
    // when none came within `seconds` or the program ended first.
    bool attach(const WindowMatch &match, double seconds);

    // Asks `done` again whenever something changed (the window redrawn, a
    // window came or went, the program ended) and, for what no report
    // announces, twice a second; true once it holds. Stops at `seconds`, or
    // once the program has ended and `done` still does not hold.
    bool wait_until(const std::function<bool()> &done, double seconds);

    // Reads the window at once and again at each redraw until `check`
    // accepts a picture, and returns that picture; nothing after `seconds`
    // or once the program has ended. `*last` gets the last picture read
    // either way.
    std::optional<Image> wait_for_picture(const PictureCheck &check, double seconds,
                                          Image *last = nullptr);

    // Waits until the window has been redrawn `count` more times: for a
    // program that draws on every pass of its loop, until it has made that
    // many passes, however busy the machine.
    bool wait_redraws(int count, double seconds);

    // Holds `keys` down on the window until `check` accepts a picture, then
    // lets go. The picture, or nothing at the deadline or the program's end.
    std::optional<Image> press_until(const std::vector<XKeySym> &keys, const PictureCheck &check,
                                     double seconds, Image *last = nullptr);
    // Holds `keys` for `redraws` redraws and lets go, for a press whose
    // answer is that nothing changes. False when the window stopped being
    // redrawn.
    bool tap(const std::vector<XKeySym> &keys, int redraws = KEY_REDRAWS);
    // Key down and up on the window, for keys held across other work.
    void key_down(XKeySym key);
    void key_up(XKeySym key);

    // The message boxes (xmessage) the program shows, and the text of one;
    // a program whose boxes are other windows says how to find and read them.
    virtual std::vector<XWindow> message_boxes();
    virtual std::string message_text(XWindow box);
    // Waits up to `seconds` for a message box; its window, or 0.
    XWindow wait_for_message_box(double seconds);
    // Presses and lets go of Return on the box, as a person would, again
    // while it stays; true once it is gone.
    bool dismiss(XWindow box, double seconds = 10);

    // Ends the program: its boxes dismissed, then SIGTERM, then after
    // `seconds` SIGKILL. Its exit status.
    std::optional<int> end(double seconds = 5);

    // Redraws a key is held for, and that pass between letting a key go and
    // pressing it again: a program that reads its keys once a pass sees
    // both.
    static constexpr int KEY_REDRAWS = 3;

private:
    // Last letting-go of each key, as the redraw count then.
    std::map<XKeySym, long> released_;
};

#endif
