// harness.h - plays the real game binary the way a player would, through
// the driver (tests/driver): each game on an X server of its own, in a
// private working directory and home, its window read back and compared
// with what the game's own data.dat says it should show. The verbs a test
// of the game needs: reach the menu, choose an entry, start and leave a
// round, dismiss a message box, leave through Exit.
#ifndef E2E_HARNESS_H
#define E2E_HARNESS_H

#include "assets.h"
#include "game_view.h"
#include "session.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct GameSetup {
    // Datafiles linked into the working directory from the build.
    std::vector<std::string> datafiles = {datafile_names.begin(), datafile_names.end()};
    SoundDevice sound = SoundDevice::silent;
    // Files written into the working directory before the game starts.
    std::vector<NamedText> files;
    // Runs before the game starts, given its working directory, for what
    // `files` cannot say (a directory in a file's place, a file's mode).
    std::function<void(const std::string &work_dir)> prepare;
    // Runs the game as this user and group id instead of the test's own.
    int run_as = -1;
    // No X server and no DISPLAY at all.
    bool no_display = false;
    // Set in the game's environment, after the harness's own.
    std::vector<NamedText> environment;
};

// Path of a file in the build (the game's datafiles live beside the binary).
std::string build_file(const std::string &name);

// One run of the game (the build's, or ZORVANTS_E2E_GAME) and the connection
// that plays it.
class Player : public Session {
public:
    explicit Player(const GameSetup &setup = GameSetup{});
};

// ---------------------------------------------------------------------------
// Playing. Every wait has a deadline in seconds and stops early when the
// game ends. Past attaching, the verbs play any session whose window shows
// the game's pictures: the Linux game's, or the Windows game's under Wine.

// Waits for the game's window, then focuses and watches it.
bool attach(Player &p, double seconds = 30);
// Attaches and waits for the menu, which must open on its first entry.
::testing::AssertionResult reach_menu(Player &p);

// A picture check for the menu with `selected` highlighted (and the volume
// at `volume`, unless -1).
PictureCheck menu_shows(int selected, int volume = -1);
std::optional<MenuView> wait_for_menu(Session &p, double seconds, Image *last = nullptr);
// Moves the selection to `entry` with Up and Down, each held until the menu
// shows the next entry.
bool select_entry(Session &p, int entry);
// Presses `key` on the menu until it shows `selected` (and `volume`); a
// press the game did not take is made again.
std::optional<MenuView> press_in_menu(Session &p, XKeySym key, int selected, int volume = -1);

// Waits for a round's picture, one whose clock reads back exactly, and
// returns that clock; the picture goes to `*first` when given.
std::optional<int> wait_for_round(Session &p, double seconds, Image *first = nullptr);
// Chooses `entry` and holds Enter until the round's first picture, which it
// returns.
std::optional<Image> start_round(Session &p, int entry);
// A round's first picture: the clock at 60 and both bars full.
::testing::AssertionResult fresh_round(const Image &img);
// What Enter on a fight's entry led to: a round, or a message box (a
// character's datafile could not be used).
enum class FightStart { round, box, nothing };
// Holds Enter on the menu until a round's first picture or a message box
// shows, then lets go.
FightStart start_fight(Session &p, double seconds = 15);
// Holds Escape until the menu is back; what it shows.
std::optional<MenuView> leave_round(Session &p, double seconds = 15);

// Waits for a message box of the game and presses Return on it, as a player
// would. Returns the box's text, or nothing when no box came or it stayed.
std::optional<std::string> dismiss_message(Session &p, double seconds);
// Leaves the menu through "[ Exit ]" as a player would and checks that the
// game ends within `seconds`, with status 0 and no report of its sanitizers.
// A fatal failure returns from here only: where more follows, call it inside
// ASSERT_NO_FATAL_FAILURE.
void leave_through_exit(Session &p, double seconds = 60);
// Waits up to `seconds` for the message box of a fatal failure, checks it
// says `text`, dismisses it and checks that the game then ends with status 1
// and no report of its sanitizers. Fatal failures as above.
void expect_fatal_box(Session &p, const std::string &text, double seconds = 30);

// Runs `play(0)` .. `play(count - 1)` on `at_once` threads: games played
// side by side, each on its own X server, since a game mostly waits for its
// next pass. Failures are reported from the thread where they happen; a
// fatal one ends that call of `play` only.
void play_side_by_side(int count, int at_once, const std::function<void(int)> &play);

// The game's standard error holds no report of the sanitizers it is built
// with (memory errors, leaks, undefined behaviour).
void expect_no_sanitizer_report(const Program &game);

// The fighters' band of a round's picture: both stand on y 200 and are 200
// high. The rightmost and leftmost columns of it that show anything but the
// backdrop, or -1: where the fighters have walked to.
constexpr int BAND_TOP = 200;
constexpr int BAND_BOTTOM = 399;
int rightmost_drawn_column(const Image &img, const GameArt &art);
int leftmost_drawn_column(const Image &img, const GameArt &art);

// Writes a window picture as PNG: into the build's screenshot folder always,
// and into docs/images of the source tree as well when
// ZORVANTS_WRITE_SCREENSHOTS=1.
bool save_screenshot(const Image &img, const GameArt &art, const std::string &name);

// Base of the tests that play the game: they need Xvfb (skipped without it)
// and the game's datafiles in the build.
class GameTest : public ::testing::Test {
protected:
    void SetUp() override;
    const GameArt *art = nullptr;
};

#endif
