// session.cpp - see session.h.
#include "session.h"

#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>

namespace {

// How long a wait sleeps at most between two looks when nothing reports a
// change: conditions on files or processes have no report of their own.
constexpr double QUIET_LOOK_SECONDS = 0.5;

// A press of a key waits for the release before it at most this long.
constexpr double RELEASE_SECONDS = 5;

// A message box still there this long after Return is given Return again.
constexpr double PRESS_AGAIN_SECONDS = 2;

} // namespace

Session::Session(const ProgramSetup &setup) : process(setup), x(process.display())
{
}

bool Session::attach(const WindowMatch &match, double seconds)
{
    std::vector<XWindow> found;
    wait_until([&] { return !(found = x.find_windows(match)).empty(); }, seconds);
    if (found.empty())
        return false;
    window = found.front();
    x.focus(window);
    x.watch(window);
    return true;
}

bool Session::wait_until(const std::function<bool()> &done, double seconds)
{
    const Deadline deadline(seconds);
    for (;;) {
        x.take_news();
        if (done())
            return true;
        if (deadline.passed() || !process.running())
            return false;
        if (x.connected())
            x.wait_for_news(std::min(deadline.left(), QUIET_LOOK_SECONDS), process.exit_fd());
        else
            process.wait_exit(std::min(deadline.left(), QUIET_LOOK_SECONDS));
    }
}

std::optional<Image> Session::wait_for_picture(const PictureCheck &check, double seconds,
                                               Image *last)
{
    Image img;
    long read_at = -1;
    bool accepted = false;
    wait_until(
        [&] {
            // A picture is read again only when the window was redrawn.
            if (read_at == x.redraws() && !img.empty())
                return false;
            read_at = x.redraws();
            img = x.capture(window);
            return accepted = !img.empty() && check(img);
        },
        seconds);
    if (last)
        *last = img;
    if (!accepted)
        return std::nullopt;
    return img;
}

bool Session::wait_redraws(int count, double seconds)
{
    const long until = x.redraws() + count;
    return wait_until([&] { return x.redraws() >= until; }, seconds);
}

void Session::key_down(XKeySym key)
{
    // Let go and pressed again within one pass, a key would look held.
    const auto released = released_.find(key);
    if (released != released_.end())
        wait_until([&] { return x.redraws() >= released->second + KEY_REDRAWS; },
                   RELEASE_SECONDS);
    x.key_down(window, key);
}

void Session::key_up(XKeySym key)
{
    x.key_up(key);
    x.take_news();
    released_[key] = x.redraws();
}

std::optional<Image> Session::press_until(const std::vector<XKeySym> &keys,
                                          const PictureCheck &check, double seconds, Image *last)
{
    for (XKeySym key : keys)
        key_down(key);
    const std::optional<Image> img = wait_for_picture(check, seconds, last);
    for (XKeySym key : keys)
        key_up(key);
    return img;
}

bool Session::tap(const std::vector<XKeySym> &keys, int redraws)
{
    for (XKeySym key : keys)
        key_down(key);
    const bool seen = wait_redraws(redraws, 10);
    for (XKeySym key : keys)
        key_up(key);
    return seen;
}

std::vector<XWindow> Session::message_boxes()
{
    return x.find_windows({"xmessage", ""});
}

std::string Session::message_text(XWindow box)
{
    // xmessage is given the message last, and the library ends every
    // message with a newline of its own.
    const std::vector<std::string> command = x.window_command(box);
    if (command.empty())
        return "";
    const std::string &text = command.back();
    return text.substr(0, text.find_last_not_of('\n') + 1);
}

XWindow Session::wait_for_message_box(double seconds)
{
    XWindow box = 0;
    wait_until(
        [&] {
            const std::vector<XWindow> boxes = message_boxes();
            box = boxes.empty() ? 0 : boxes.front();
            return box != 0;
        },
        seconds);
    return box;
}

bool Session::dismiss(XWindow box, double seconds)
{
    // Held until the box was seen gone, Return outlasted it on a busy
    // machine, and the X server's repeats of it went to the program's own
    // window: under Wine the menu that came next took them as Enter and
    // started a fight. A box takes a press and its release as they come;
    // a program that reads its keys once a pass hardly ever sees both.
    const Deadline deadline(seconds);
    do {
        x.key_down(box, XK_Return);
        x.key_up(XK_Return);
        if (wait_until([&] { return !x.window_alive(box); },
                       std::min(deadline.left(), PRESS_AGAIN_SECONDS)))
            return true;
    } while (!deadline.passed());
    return false;
}

std::optional<int> Session::end(double seconds)
{
    for (XWindow box : message_boxes())
        dismiss(box, 2);
    if (process.running()) {
        process.signal(SIGTERM);
        process.wait_exit(seconds);
    }
    process.kill_all();
    return process.exit_status();
}
