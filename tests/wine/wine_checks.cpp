// wine_checks.cpp - the Windows game (zorvants.exe from the zip) under Wine,
// played as the Linux game is: its menu must be the Linux game's picture,
// pixel for pixel; a computer round counts down and Escape leaves it; Exit
// and the close button end it with status 0 (wine ends with the Windows
// program's exit code); a missing data.dat gives its box and status 1; with
// no sound device it says so and plays silent. The game's share of a core
// under Wine in the menu and in a round stays within the Linux target plus
// what Wine itself takes for the same frames and sound.
//
// ZORVANTS_WINE_GAME_DIR names the unzipped folder, WINEPREFIX a prefix
// made for the tests (scripts/windows.sh --test sets both).
#include "harness.h"
#include "menu.h"
#include "wine.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each game starts a Wine session of its own, whose services Wine starts
// first, and Wine takes seconds to end a program (its teardown).
constexpr double START_SECONDS = 60;
constexpr double END_SECONDS = 20;

// The box of a missing sound device ("...: %s", the library's reason, which
// Windows leaves empty).
constexpr const char *NO_SOUND_TEXT = "Unable to find a sound driver:";

std::string env_or_empty(const char *name)
{
    return std::getenv(name) ? std::getenv(name) : "";
}

// The game under Wine: its window and its message boxes are all top-level
// windows of class zorvants.exe titled "ZORVANTS"; the game's is the 640x480
// one.
class WineGame : public WineSession {
public:
    explicit WineGame(std::vector<std::string> missing = {},
                      SoundDevice sound = SoundDevice::silent)
        : WineSession({env_or_empty("ZORVANTS_WINE_GAME_DIR"), "zorvants.exe", {},
                       env_or_empty("WINEPREFIX"), std::move(missing), sound, {}},
                      {"zorvants.exe", "ZORVANTS"}, GAME_WIDTH, GAME_HEIGHT)
    {
    }
    bool attach_game(double seconds) { return attach_main(seconds); }
};

class UnderWine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env_or_empty("ZORVANTS_WINE_GAME_DIR").empty() || env_or_empty("WINEPREFIX").empty())
            GTEST_SKIP() << "ZORVANTS_WINE_GAME_DIR and WINEPREFIX are not set: "
                            "scripts/windows.sh --test runs these";
        if (!have_xvfb())
            GTEST_SKIP() << "Xvfb is not installed";
        art = game_art();
        ASSERT_NE(art, nullptr) << "data.dat of the Linux build cannot be read";
    }
    const GameArt *art = nullptr;
};

// Attaches to the game's window and waits for its menu, dismissing the box
// of a missing sound device should one come first (`*box_text` gets its
// text, empty when none came).
::testing::AssertionResult reach_wine_menu(WineGame &game, std::string *box_text = nullptr)
{
    if (!game.start_error().empty())
        return ::testing::AssertionFailure() << game.start_error();
    if (!game.attach_game(START_SECONDS))
        return ::testing::AssertionFailure()
               << "no 640x480 window; stderr: " << game.process.stderr_text();
    std::string text;
    std::optional<MenuView> view;
    game.wait_until(
        [&] {
            if (const std::vector<XWindow> boxes = game.message_boxes(); !boxes.empty()) {
                text = game.message_text(boxes.front());
                game.dismiss(boxes.front());
                game.x.focus(game.window);
            }
            view = read_menu(game.x.capture(game.window), *game_art());
            return view.has_value();
        },
        START_SECONDS);
    if (box_text)
        *box_text = text;
    if (!view)
        return ::testing::AssertionFailure() << "no menu; stderr: " << game.process.stderr_text();
    if (view->selected != 0)
        return ::testing::AssertionFailure() << "the menu opens on entry " << view->selected;
    return ::testing::AssertionSuccess();
}

// The game's own work is held to the 10 % of a core the Linux game is held
// to (it takes about 5 % there). Under Wine the same process also carries
// Wine's own work of showing 60 frames a second and of mixing DirectSound:
// a Windows program that does only that (benchmarks/wine_floor, "frames")
// takes 7-8 % of a core under Wine, so the bound is 10 % plus that, rounded
// up. A loop that spins takes a whole core and fails it.
constexpr double WINE_CPU_SHARE = 20;

// The game's share of a core, measured over at least CPU_SECONDS and
// CPU_REDRAWS redraws: long enough that a busy machine's moments of holding
// the game back, or of running it late, average out.
constexpr double CPU_SECONDS = 10;
constexpr int CPU_REDRAWS = 300;
double cpu_share_over(WineGame &game)
{
    const std::optional<CpuReading> from = read_cpu(game.process);
    const double end = now_seconds() + CPU_SECONDS;
    const long redraws = game.x.redraws() + CPU_REDRAWS;
    EXPECT_TRUE(game.wait_until(
        [&] { return now_seconds() >= end && game.x.redraws() >= redraws; }, CPU_SECONDS * 3))
        << "the window stopped being redrawn";
    const std::optional<CpuReading> to = read_cpu(game.process);
    if (!from || !to)
        return -1;
    return cpu_share(*from, *to);
}

TEST_F(UnderWine, MenuIsTheLinuxPictureAndAComputerRoundCountsDown)
{
    WineGame game;
    std::string box;
    ASSERT_TRUE(reach_wine_menu(game, &box));
    // A working sound device: Wine plays through it, and no box comes.
    EXPECT_EQ(box, "");
    const std::optional<Image> menu = game.wait_for_picture(menu_shows(0), 10);
    ASSERT_TRUE(menu);
    BITMAP *expected = compose_menu(*art, 0, 64);
    EXPECT_EQ(frame_mismatch(*menu, *art, expected), 0)
        << "the menu under Wine differs from the Linux game's";
    destroy_bitmap(expected);

    const double menu_cpu = cpu_share_over(game);

    const std::optional<Image> first = start_round(game, MODE_VEXIA_VS_QUILLANE);
    ASSERT_TRUE(first) << "no round after Enter on \"[ Vexia vs Quillane ]\"";
    EXPECT_TRUE(fresh_round(*first));
    // Three seconds off the clock, read from the picture. A picture read a
    // moment late on a busy machine may have passed a value by: each second
    // must be reached or passed (the Linux clock test reads every value).
    const std::optional<int> start = read_clock(*first, *art);
    for (int clock = *start - 1; clock >= *start - 3; clock--)
        ASSERT_TRUE(game.wait_for_picture(
            [&](const Image &img) {
                const std::optional<int> shown = read_clock(img, *art);
                return shown && *shown <= clock;
            },
            10))
            << "the clock did not reach " << clock;
    const double round_cpu = cpu_share_over(game);

    const std::optional<MenuView> back = leave_round(game);
    ASSERT_TRUE(back) << "Escape did not lead back to the menu";
    EXPECT_EQ(back->selected, MODE_VEXIA_VS_QUILLANE);

    std::printf("zorvants.exe under Wine: %.1f %% of a core in the menu, %.1f %% in a round\n",
                menu_cpu, round_cpu);
    EXPECT_LE(menu_cpu, WINE_CPU_SHARE);
    EXPECT_LE(round_cpu, WINE_CPU_SHARE);

    leave_through_exit(game, END_SECONDS);
}

TEST_F(UnderWine, CloseButtonEndsTheGameWithStatusZero)
{
    // At the menu, and in the middle of a round.
    for (const bool in_round : {false, true}) {
        SCOPED_TRACE(in_round ? "in a round" : "at the menu");
        WineGame game;
        ASSERT_TRUE(reach_wine_menu(game));
        if (in_round) {
            ASSERT_TRUE(start_round(game, MODE_VEXIA_VS_QUILLANE));
        }
        ASSERT_TRUE(game.x.takes_close_requests(game.window))
            << "Wine's window does not take WM_DELETE_WINDOW";
        game.x.send_close_request(game.window);
        const std::optional<int> status = game.process.wait_exit(END_SECONDS);
        ASSERT_TRUE(status) << "the game did not end on the close button";
        EXPECT_EQ(*status, 0) << game.process.stderr_text();
    }
}

TEST_F(UnderWine, MissingDataFileGivesItsBoxAndStatusOne)
{
    WineGame game({"data.dat"});
    ASSERT_TRUE(game.start_error().empty()) << game.start_error();
    // The game's window comes first; then the box, and nothing else.
    ASSERT_TRUE(game.attach_game(START_SECONDS)) << game.process.stderr_text();
    expect_fatal_box(game, "Error loading datafile", START_SECONDS);
}

TEST_F(UnderWine, NoSoundDeviceIsToldThenTheRoundRunsSilent)
{
    WineGame game({}, SoundDevice::none);
    std::string box;
    ASSERT_TRUE(reach_wine_menu(game, &box));
    EXPECT_EQ(box, NO_SOUND_TEXT);
    const std::optional<Image> first = start_round(game, MODE_VEXIA_VS_QUILLANE);
    ASSERT_TRUE(first) << "no round without a sound device";
    const int start = *read_clock(*first, *art);
    EXPECT_TRUE(game.wait_for_picture(
        [&](const Image &img) { return read_clock(img, *art) == start - 1; }, 10))
        << "the round does not run without a sound device";
    ASSERT_TRUE(leave_round(game));
    leave_through_exit(game, END_SECONDS);
}

} // namespace
