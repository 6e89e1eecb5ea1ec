// e2e_pads.cpp - a pad played as a person plays one: the real game with a
// fake joystick device (fake_joystick.cpp), its stick and buttons sent as
// the kernel's joystick events. The pad moves through the menu, starts a
// round, walks its fighter and leaves the round; the keyboard's first key
// set keeps driving the other fighter beside it.
#include "harness.h"

#include <X11/keysym.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The pad's buttons as a pad with no standard mapping gives them: the
// seventh is Back and the eighth Start.
constexpr int BUTTON_BACK = 6;
constexpr int BUTTON_START = 7;

// The FIFO the preloaded device reads, held open for writing by the test
// (read and write, so that neither side waits for the other).
class FakePad {
public:
    FakePad()
    {
        char dir[] = "/tmp/zorvants-pad-XXXXXX";
        if (mkdtemp(dir))
            path_ = std::string(dir) + "/js0";
        if (!path_.empty() && mkfifo(path_.c_str(), 0600) == 0)
            fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK);
    }
    ~FakePad()
    {
        if (fd_ >= 0)
            close(fd_);
        if (!path_.empty()) {
            unlink(path_.c_str());
            rmdir(path_.substr(0, path_.rfind('/')).c_str());
        }
    }
    FakePad(const FakePad &) = delete;
    FakePad &operator=(const FakePad &) = delete;

    bool ready() const { return fd_ >= 0; }
    const std::string &path() const { return path_; }

    bool send(int type, int number, int value)
    {
        js_event e = {};
        e.time = time_++;
        e.type = static_cast<unsigned char>(type);
        e.number = static_cast<unsigned char>(number);
        e.value = static_cast<short>(value);
        return write(fd_, &e, sizeof e) == static_cast<ssize_t>(sizeof e);
    }
    bool button(int number, bool down) { return send(JS_EVENT_BUTTON, number, down ? 1 : 0); }
    bool stick(int x, int y) { return send(JS_EVENT_AXIS, 0, x) && send(JS_EVENT_AXIS, 1, y); }

private:
    std::string path_;
    int fd_ = -1;
    unsigned time_ = 1;
};

GameSetup setup_with(const FakePad &pad)
{
    GameSetup setup;
    setup.environment = {
        {"LD_PRELOAD", ZORVANTS_FAKE_JOYSTICK_LIBRARY},
        {"ZORVANTS_FAKE_JOYSTICK", pad.path()},
        // The sanitizers' runtime comes after the preloaded device.
        {"ASAN_OPTIONS", "fast_unwind_on_malloc=0:verify_asan_link_order=0"}};
    return setup;
}

class Pad : public GameTest {};

TEST_F(Pad, MovesTheMenuStartsARoundWalksItsFighterAndLeaves)
{
    FakePad pad;
    ASSERT_TRUE(pad.ready()) << "cannot make the fake device's FIFO";
    Player p(setup_with(pad));
    ASSERT_TRUE(reach_menu(p));

    // The stick down, then back to the centre: one entry down, as one Down
    // key. A second push, then up, back to "[ 2 Players ]".
    ASSERT_TRUE(pad.stick(0, 32767));
    ASSERT_TRUE(p.wait_for_picture(menu_shows(1), 15)) << "the stick did not move the menu";
    ASSERT_TRUE(pad.stick(0, 0));
    ASSERT_TRUE(p.wait_redraws(6, 15));
    ASSERT_TRUE(pad.stick(0, -32767));
    ASSERT_TRUE(p.wait_for_picture(menu_shows(0), 15)) << "the stick did not move the menu up";
    ASSERT_TRUE(pad.stick(0, 0));

    // Start begins "2 Players": with one pad the pad drives Quillane and the
    // keyboard's first key set Vexia.
    ASSERT_TRUE(pad.button(BUTTON_START, true));
    Image first;
    ASSERT_TRUE(wait_for_round(p, 15, &first)) << "Start did not begin the round";
    ASSERT_TRUE(pad.button(BUTTON_START, false));

    // Quillane faces left: the stick to the right walks her back, away.
    const int right_before = rightmost_drawn_column(first, *art);
    ASSERT_TRUE(pad.stick(32767, 0));
    EXPECT_TRUE(p.wait_for_picture(
        [&](const Image &i) { return rightmost_drawn_column(i, *art) - right_before >= 40; }, 15))
        << "Quillane did not walk on the pad's stick";
    ASSERT_TRUE(pad.stick(0, 0));

    // Vexia still answers the keyboard: Right walks her towards Quillane.
    const int left_before = leftmost_drawn_column(first, *art);
    EXPECT_TRUE(p.press_until(
        {XK_Right}, [&](const Image &i) { return leftmost_drawn_column(i, *art) - left_before >= 30; },
        15))
        << "Vexia did not walk on the keyboard beside the pad";

    // Back leaves the round for the menu.
    ASSERT_TRUE(pad.button(BUTTON_BACK, true));
    EXPECT_TRUE(p.wait_for_picture(menu_shows(0), 15)) << "Back did not leave the round";
    ASSERT_TRUE(pad.button(BUTTON_BACK, false));
    ASSERT_NO_FATAL_FAILURE(leave_through_exit(p));
}

} // namespace
